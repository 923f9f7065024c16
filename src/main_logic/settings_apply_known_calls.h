// The set of known callsigns, from the callsign list files of the data folder and the list
// the user named.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>

#include "settings/app_settings.h"

namespace kestrune {

inline constexpr const char* superCheckPartialName = "SuperCheckPartial.scp";
inline constexpr const char* masterDatabaseName = "Master.dta";

// Merges, in this order: SuperCheckPartial.scp of `dataDir` when it exists; the user's list
// `calls.masterFile` when one is named (a missing one is an error); otherwise Master.dta of
// `dataDir` when it exists. Throws the callsign list's std::runtime_error (no partial set).
std::unordered_set<std::string> readKnownCalls(const std::filesystem::path& dataDir,
                                               const CallsSettings& calls);

}  // namespace kestrune
