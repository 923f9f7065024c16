#include "settings/settings_location.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <wx/debug.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "app_info/catalogue_key.h"
#include "settings/settings_file_encoding.h"
#include "text/shown_error.h"

namespace kestrune {
namespace {

constexpr const char* programName = "Kestrune";
constexpr const char* settingsFileName = "settings.ini";
constexpr mode_t privateFolderMode = 0700;
constexpr const char* tooLargeText =
    N_("Defaults in use: settings.ini is over 256 KB and was not read. It is kept as it is "
       "until you change a setting.");
static_assert(largestSettingsFile == 256 * 1024, "the sentence above names the limit");

std::filesystem::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

// Creates the missing folders of `folder`, outermost first, each private to the user.
void createPrivateFolders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (mkdir(partial.c_str(), privateFolderMode) != 0 && errno != EEXIST) return;
  }
}

// Loading a damaged file makes the toolkit log its complaints and, for some lines, assert;
// both would reach the user as dialogs, for a file that simply reads with its defaults. A failed
// save is the caller's to report, in its own words.
class QuietToolkit {
 public:
  QuietToolkit() : previousAssertHandler_(wxSetAssertHandler(nullptr)) {}
  ~QuietToolkit() { wxSetAssertHandler(previousAssertHandler_); }
  QuietToolkit(const QuietToolkit&) = delete;
  QuietToolkit& operator=(const QuietToolkit&) = delete;

 private:
  wxLogNull noLog_;
  wxAssertHandler_t previousAssertHandler_;
};

// The most links a save follows from settings.ini, as many as the system follows in a path.
constexpr int mostLinksFollowed = 40;

constexpr const char* notRegularFileText = N_("Not a regular file");

// The reason a save gives for a FIFO, a device or a socket, which the system has no word for.
class SettingsFileCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "settings file"; }
  std::string message(int) const override { return notRegularFileText; }
};

std::error_code notRegularFile() {
  static const SettingsFileCategory category;
  return {1, category};
}

// Where a save writes and the mode its new file takes; `refused` when it must not write.
struct SaveTarget {
  std::filesystem::path file;
  mode_t mode = ownerOnlyFileMode;
  std::error_code refused;
};

// Follows the chain of links from the link `file` to its end, which `file` then names and
// `status` describes; the reason when there is no end.
std::error_code followLinks(std::filesystem::path& file, struct stat& status) {
  for (int followed = 0; followed < mostLinksFollowed; ++followed) {
    std::error_code failed;
    file = file.parent_path() / std::filesystem::read_symlink(file, failed);
    if (failed) return failed;
    if (lstat(file.c_str(), &status) != 0) return {errno, std::generic_category()};
    if (!S_ISLNK(status.st_mode)) return {};
  }
  return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

// settings.ini itself is the program's: whatever stands there is replaced by a file for its owner
// alone. Behind a link (a chain of them, looked at anew on every save) stands a file the user put
// there on purpose: it is replaced only when it is a regular file, and keeps its mode. Anything
// else there (nothing, a folder, a FIFO, a device) stays as it is, and so does the link, which a
// rename would replace with a file.
SaveTarget saveTarget(const std::filesystem::path& name) {
  SaveTarget target{name, ownerOnlyFileMode, {}};
  struct stat status {};
  if (lstat(name.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return target;
  target.refused = followLinks(target.file, status);
  if (!target.refused) {
    if (S_ISREG(status.st_mode)) {
      target.mode = status.st_mode & 07777;
    } else {
      target.refused = S_ISDIR(status.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                                               : notRegularFile();
    }
  }
  // Named as the operator finds it, without the links' relative steps.
  std::error_code unnamed;
  if (auto named = std::filesystem::weakly_canonical(target.file, unnamed); !unnamed) {
    target.file = std::move(named);
  }
  return target;
}

// Only the folder's own file: the one behind a link is the user's, with the permissions they
// chose for it.
void keepFromOthers(const std::filesystem::path& file) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ignored))) return;
  using std::filesystem::perm_options;
  using std::filesystem::perms;
  std::filesystem::permissions(file, perms::group_all | perms::others_all,
                               perm_options::remove | perm_options::nofollow, ignored);
}

// The bytes of settings.ini, read up to one byte past the limit, however the file grows meanwhile.
struct SettingsText {
  std::string bytes;
  bool tooLarge = false;
};

// A missing file, one that cannot be read and one that is no regular file all read as empty, also
// behind a link.
SettingsText readSettingsText(const std::filesystem::path& file) {
  SettingsText text;
  // Non-blocking so that opening a FIFO cannot wait for a writer.
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return text;
  struct stat status {};
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    text.bytes.resize(largestSettingsFile + 1);
    std::size_t filled = 0;
    while (filled < text.bytes.size()) {
      const ssize_t count = read(fd, text.bytes.data() + filled, text.bytes.size() - filled);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) filled = 0;
      if (count <= 0) break;
      filled += static_cast<std::size_t>(count);
    }
    text.bytes.resize(filled);
  }
  close(fd);
  text.tooLarge = text.bytes.size() > largestSettingsFile;
  if (text.tooLarge) text.bytes.clear();
  return text;
}

}  // namespace

std::filesystem::path dataFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  std::filesystem::path base;
  if (dataHome != nullptr && std::filesystem::path(dataHome).is_absolute()) {
    base = dataHome;
  } else {
    base = homeFolder() / ".local" / "share";
  }
  return base / programName;
}

// Built from a stream, the toolkit's object has no file of its own: its destructor, which saves
// what is unsaved, writes nothing.
SettingsFileObject::SettingsFileObject(std::filesystem::path name, wxInputStream& bytes,
                                       FileReplacementCalls calls)
    : wxFileConfig(bytes, wxConvUTF8), name_(std::move(name)), calls_(std::move(calls)) {}

std::filesystem::path SettingsFileObject::file() const { return saveTarget(name_).file; }

std::error_code SettingsFileObject::save() {
  wxMemoryOutputStream out;
  {
    const QuietToolkit quiet;
    if (!Save(out, SettingsFileEncoding())) return std::make_error_code(std::errc::io_error);
  }
  std::string bytes(out.GetLength(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  const SaveTarget target = saveTarget(name_);
  if (target.refused) return target.refused;
  return replaceFileAtomically(target.file, bytes, target.mode, calls_);
}

bool SettingsFileObject::Flush(bool) { return !save(); }

OpenedSettingsFile openSettingsFile(const std::filesystem::path& folder,
                                    const FileReplacementCalls& calls) {
  createPrivateFolders(folder);
  const std::filesystem::path name = folder / settingsFileName;
  keepFromOthers(name);
  const SettingsText text = readSettingsText(name);
  OpenedSettingsFile opened;
  {
    const QuietToolkit quiet;
    // Decoded here, whole: the toolkit refuses a stream in UTF-32 that holds a value it cannot
    // convert, where the encoding replaces just that character.
    const wxString decoded(text.bytes.data(), SettingsFileEncoding(), text.bytes.size());
    const wxScopedCharBuffer utf8 = decoded.utf8_str();
    wxMemoryInputStream bytes(utf8.data(), utf8.length());
    opened.config = std::make_unique<SettingsFileObject>(name, bytes, calls);
  }
  if (text.tooLarge) opened.setAside = tooLargeText;
  opened.config->SetExpandEnvVars(false);
  return opened;
}

void saveSettingsFile(SettingsFileObject& config, const char* failure) {
  const std::error_code failed = config.save();
  if (!failed) return;
  const CatalogueArgument reason = failed == notRegularFile()
                                       ? CatalogueArgument(CatalogueKey{notRegularFileText})
                                       : CatalogueArgument(VerbatimText{failed.message()});
  throw ShownError({{failure, {}},
                    // TRANSLATORS: %1$s is the settings file's path, %2$s the reason: the system's,
                    // or "Not a regular file".
                    {N_("Could not write the settings file %1$s (%2$s)."),
                     {VerbatimText{config.file().string()}, reason}}});
}

}  // namespace kestrune
