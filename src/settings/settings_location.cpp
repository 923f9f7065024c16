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

// The file behind a link, so that a link the user made keeps working when the settings are
// saved (a rename over the link would replace it with a file). A link to nothing stays as it is.
std::filesystem::path behindLink(const std::filesystem::path& file) {
  std::error_code failed;
  if (!std::filesystem::is_symlink(file, failed)) return file;
  std::filesystem::path target = std::filesystem::canonical(file, failed);
  return failed ? file : target;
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

// A missing file, one that cannot be read and one that is no regular file all read as empty; the
// first save replaces them.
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
SettingsFileObject::SettingsFileObject(std::filesystem::path file, bool behindLink,
                                       wxInputStream& bytes, FileReplacementCalls calls)
    : wxFileConfig(bytes, wxConvUTF8),
      file_(std::move(file)),
      behindLink_(behindLink),
      calls_(std::move(calls)) {}

std::error_code SettingsFileObject::save() {
  wxMemoryOutputStream out;
  {
    const QuietToolkit quiet;
    if (!Save(out, SettingsFileEncoding())) return std::make_error_code(std::errc::io_error);
  }
  std::string bytes(out.GetLength(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  mode_t mode = ownerOnlyFileMode;
  struct stat status {};
  if (behindLink_ && stat(file_.c_str(), &status) == 0) mode = status.st_mode & 07777;
  return replaceFileAtomically(file_, bytes, mode, calls_);
}

bool SettingsFileObject::Flush(bool) { return !save(); }

OpenedSettingsFile openSettingsFile(const std::filesystem::path& folder,
                                    const FileReplacementCalls& calls) {
  createPrivateFolders(folder);
  const std::filesystem::path name = folder / settingsFileName;
  keepFromOthers(name);
  const std::filesystem::path file = behindLink(name);
  const SettingsText text = readSettingsText(file);
  OpenedSettingsFile opened;
  {
    const QuietToolkit quiet;
    // Decoded here, whole: the toolkit refuses a stream in UTF-32 that holds a value it cannot
    // convert, where the encoding replaces just that character.
    const wxString decoded(text.bytes.data(), SettingsFileEncoding(), text.bytes.size());
    const wxScopedCharBuffer utf8 = decoded.utf8_str();
    wxMemoryInputStream bytes(utf8.data(), utf8.length());
    opened.config = std::make_unique<SettingsFileObject>(file, file != name, bytes, calls);
  }
  if (text.tooLarge) opened.setAside = tooLargeText;
  opened.config->SetExpandEnvVars(false);
  return opened;
}

void saveSettingsFile(SettingsFileObject& config, const char* failure) {
  const std::error_code failed = config.save();
  if (!failed) return;
  throw ShownError({{failure, {}},
                    // TRANSLATORS: %1$s is the settings file's path, %2$s the system's reason.
                    {N_("Could not write the settings file %1$s (%2$s)."),
                     {VerbatimText{config.file().string()}, VerbatimText{failed.message()}}}});
}

}  // namespace kestrune
