// Reading known callsigns from callsign list files.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>

namespace kestrune {

// The normalised, plausible callsigns of one list file: a Master.dta database when the
// extension is exactly ".dta" or ".DTA" (records from byte 5480, separated by NUL), otherwise a
// text file with one callsign per line (a leading UTF-8 byte-order mark is skipped). An empty
// path gives an empty set without touching the file system.
//
// Throws std::runtime_error with "The selected callsign database could not be opened." (missing,
// unreadable, or not a regular file), "The callsign database is larger than 16 MB." (more than
// 16777216 bytes, by size or by bytes actually read) or "The selected database contains no
// readable callsigns."; a failed size query is passed on as a std::filesystem::filesystem_error.
std::unordered_set<std::string> loadMasterCalls(const std::filesystem::path& path);

}  // namespace kestrune
