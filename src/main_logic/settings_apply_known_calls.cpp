/*
 * Gathers known callsigns into one set from up to two list files: the data folder's
 * SuperCheckPartial.scp when present, then either the user's named list or, without one, the
 * folder's Master.dta.
 */
#include "main_logic/settings_apply_known_calls.h"

#include <stdexcept>
#include <system_error>

#include <wx/string.h>

#include "app_info/catalogue_key.h"
#include "settings/callsign_lists.h"
#include "settings/utf8_text.h"

namespace kestrune {
namespace {

void merge(std::unordered_set<std::string>& calls, const std::filesystem::path& file) {
  calls.merge(loadMasterCalls(file));
}

// An error while checking, such as an unreadable folder, yields false through the error code
// rather than an exception, so the file is simply skipped.
bool present(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::exists(file, error);
}

}  // namespace

std::unordered_set<std::string> readKnownCalls(const std::filesystem::path& dataDir,
                                               const CallsSettings& calls) {
  std::unordered_set<std::string> known;
  const std::filesystem::path superCheckPartial = dataDir / superCheckPartialName;
  if (present(superCheckPartial)) merge(known, superCheckPartial);
  // A named list takes the place of Master.dta; the two are never both read.
  if (!calls.masterFile.empty()) {
    const std::string name = utf8(wxString(calls.masterFile));
    // A name that is no Unicode text names no file this program can open.
    if (name.empty())
      throw std::runtime_error(N_("The selected callsign database could not be opened."));
    merge(known, std::filesystem::path(name));
  } else if (const std::filesystem::path master = dataDir / masterDatabaseName; present(master)) {
    merge(known, master);
  }
  return known;
}

}  // namespace kestrune
