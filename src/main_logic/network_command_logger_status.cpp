/*
 * Maps logger status keywords to label colours by a linear search of a fixed table, and stores
 * callsign statuses in a map that holds at most loggerStatusCapacity entries.
 */
#include "main_logic/network_command_logger_status.h"

#include <array>
#include <string_view>
#include <utility>

namespace kestrune {
namespace {

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 4> statusColors{{
    {"DUPE", 0x57666C},
    {"NEWCTY", 0xA72123},
    {"BNDCTY", 0x895607},
    {"NOTCFM", 0x215785},
}};

}  // namespace

std::optional<std::uint32_t> loggerStatusColor(const std::string& keyword) {
  for (const auto& [name, color] : statusColors) {
    if (name == keyword) return color;
  }
  return std::nullopt;
}

void storeLoggerStatus(LoggerStatusMap& statuses, const std::string& call, LoggerStatus status) {
  // Updating a call already present never evicts, so a full map keeps its size.
  if (statuses.size() >= loggerStatusCapacity && !statuses.contains(call)) {
    statuses.erase(statuses.begin());
  }
  statuses[call] = status;
}

}  // namespace kestrune
