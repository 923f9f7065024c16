#include "settings/settings_location.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include <wx/debug.h>
#include <wx/log.h>

#include "settings/settings_file_encoding.h"

namespace {

constexpr const char* programName = "Kestrune";
constexpr const char* settingsFileName = "settings.ini";
constexpr mode_t privateFolderMode = 0700;
// Cleared from every file the settings object writes.
constexpr int notForOthersMask = 0077;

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

SettingsFile openSettingsFile(const std::filesystem::path& folder) {
  createPrivateFolders(folder);
  const std::filesystem::path file = folder / settingsFileName;
  std::error_code ignored;
  if (std::filesystem::is_regular_file(file, ignored)) {
    std::filesystem::permissions(file,
                                 std::filesystem::perms::group_all | std::filesystem::perms::others_all,
                                 std::filesystem::perm_options::remove, ignored);
  }
  const wxString fileName(file.c_str(), *wxConvFileName);
  SettingsFile config;
  {
    const QuietToolkit quiet;
    config.reset(new wxFileConfig(programName, wxEmptyString, fileName, wxEmptyString,
                                  wxCONFIG_USE_LOCAL_FILE, SettingsFileEncoding()));
  }
  config->SetExpandEnvVars(false);
  config->SetUmask(notForOthersMask);
  return config;
}

bool flushSettingsFile(wxFileConfig& config) {
  const QuietToolkit quiet;
  return config.Flush();
}
