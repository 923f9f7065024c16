/*
 * Turns the server's playback streams into one record per playing process, then into the
 * deduplicated, sorted list of executables that the settings dialog shows.
 */
#include "desktop_audio/application_list.h"

#include "text/integer_text.h"
#include "text/utf16_order.h"
#include "text/utf8_wide.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kestrune {
namespace {

// Rejects text that is not an integer, zero, negatives and anything above pid_t's maximum, so the
// cast cannot overflow. For example "0" and "-5" both give nullopt.
std::optional<pid_t> processIdFrom(const std::string& text) {
  const std::optional<std::int64_t> value = parseWrittenInteger(text);
  if (!value || *value <= 0 || *value > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(*value);
}

// "/usr/bin/player" gives "player". A path without '/' is returned whole, and a path ending in '/'
// gives an empty name.
std::wstring fileName(const std::wstring& path) {
  const std::size_t slash = path.rfind(L'/');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<PlayingProcess> playingProcesses(const std::vector<PulseSinkInput>& inputs, pid_t self,
                                             const ExecutableLookup& executable) {
  std::vector<PlayingProcess> processes;
  for (const PulseSinkInput& input : inputs) {
    const std::optional<pid_t> processId = processIdFrom(input.processId);
    if (!processId || *processId == self) continue;
    // Only a process's first stream in server order is kept, which is why sinkInput names the
    // first stream.
    const bool taken =
        std::any_of(processes.begin(), processes.end(),
                    [&](const PlayingProcess& p) { return p.processId == *processId; });
    if (taken) continue;
    // The executable is looked up only after the self and duplicate checks, so each process id is
    // read at most once.
    const std::optional<std::string> path = executable(*processId);
    if (!path) continue;
    processes.push_back(PlayingProcess{.processId = *processId,
                                       .path = wideFromUtf8(*path),
                                       .sinkInput = input.index,
                                       .sink = input.sink});
  }
  return processes;
}

std::vector<PlaybackDevice> applicationEntries(const std::vector<PlayingProcess>& processes) {
  std::vector<PlaybackDevice> entries;
  for (const PlayingProcess& process : processes) {
    // Several processes of one executable collapse into a single entry, kept at its first
    // position.
    const bool listed = std::any_of(entries.begin(), entries.end(), [&](const PlaybackDevice& e) {
      return e.endpoint == process.path;
    });
    if (!listed)
      entries.push_back({.endpoint = process.path, .displayName = fileName(process.path)});
  }
  std::sort(entries.begin(), entries.end(), [](const PlaybackDevice& a, const PlaybackDevice& b) {
    // Two executables in different directories can share a file name; comparing the path then
    // gives them a fixed order.
    if (a.displayName != b.displayName) return utf16Less(a.displayName, b.displayName);
    return utf16Less(a.endpoint, b.endpoint);
  });
  return entries;
}

}  // namespace kestrune
