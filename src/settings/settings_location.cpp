#include "settings/settings_location.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include <wx/debug.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include "app_info/catalogue_key.h"
#include "settings/settings_file_encoding.h"

namespace kestrune {
namespace {

constexpr const char* programName = "Kestrune";
constexpr const char* settingsFileName = "settings.ini";
constexpr mode_t privateFolderMode = 0700;
// Cleared from every file the settings object writes.
constexpr int notForOthersMask = 0077;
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
// saved (the toolkit would replace the link with a file). A link to nothing stays as it is.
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

bool tooLargeToRead(const std::filesystem::path& file) {
  struct stat status {};
  return stat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         static_cast<std::uintmax_t>(status.st_size) > largestSettingsFile;
}

wxString toolkitFileName(const std::filesystem::path& file) {
  return wxString(file.c_str(), *wxConvFileName);
}

// Stands in for a settings.ini too large to read: it starts empty and leaves the file alone
// until it is flushed, which writes what it holds in place of the file the way the toolkit writes
// a file it has read (a new file beside it, renamed over it). Nothing is written when it goes.
class SetAsideSettingsFile final : public wxFileConfig {
 public:
  explicit SetAsideSettingsFile(std::filesystem::path file)
      : SetAsideSettingsFile(std::move(file), wxMemoryInputStream(nullptr, 0)) {}

  bool Flush(bool = false) override {
    const QuietToolkit quiet;
    const wxUmaskChanger privateNewFile(notForOthersMask);
    wxTempFileOutputStream out(toolkitFileName(file_));
    return out.IsOk() && Save(out, SettingsFileEncoding()) && out.Commit();
  }

 private:
  SetAsideSettingsFile(std::filesystem::path file, wxMemoryInputStream&& nothing)
      : wxFileConfig(nothing, SettingsFileEncoding()), file_(std::move(file)) {}

  std::filesystem::path file_;
};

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

void QuietSettingsRelease::operator()(wxFileConfig* config) const {
  const QuietToolkit quiet;
  delete config;
}

OpenedSettingsFile openSettingsFile(const std::filesystem::path& folder) {
  createPrivateFolders(folder);
  const std::filesystem::path name = folder / settingsFileName;
  keepFromOthers(name);
  const std::filesystem::path file = behindLink(name);
  OpenedSettingsFile opened;
  {
    const QuietToolkit quiet;
    if (tooLargeToRead(file)) {
      opened.config.reset(new SetAsideSettingsFile(file));
      opened.setAside = tooLargeText;
    } else {
      opened.config.reset(new wxFileConfig(programName, wxEmptyString, toolkitFileName(file),
                                           wxEmptyString, wxCONFIG_USE_LOCAL_FILE,
                                           SettingsFileEncoding()));
    }
  }
  opened.config->SetExpandEnvVars(false);
  opened.config->SetUmask(notForOthersMask);
  return opened;
}

bool flushSettingsFile(wxFileConfig& config) {
  const QuietToolkit quiet;
  return config.Flush();
}

}  // namespace kestrune
