// What loggers report of callsigns through DOVUZIR/STATUS (dupe, new country, ...), kept in
// memory so that the bandmap can colour the labels of those calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app_info/radio_frequency_limits.h"

namespace kestrune {

struct LoggerStatus {
  RadioHz hz = 0;           // the radio frequency the logger gave
  std::uint32_t color = 0;  // 0xRRGGBB
};

// Callsign (UTF-8, byte-wise order) to its status.
using LoggerStatusMap = std::map<std::string, LoggerStatus>;

inline constexpr std::size_t loggerStatusCapacity = 1024;

// The label colour of a status keyword: "DUPE", "NEWCTY", "BNDCTY" or "NOTCFM"; empty for any
// other word.
std::optional<std::uint32_t> loggerStatusColor(const std::string& keyword);

// Creates or overwrites the entry of `call`; a new call in a full map first removes the call
// that sorts first.
void storeLoggerStatus(LoggerStatusMap& statuses, const std::string& call, LoggerStatus status);

}  // namespace kestrune
