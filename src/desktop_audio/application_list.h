// The applications that play sound: the processes that own the server's playback streams
// (sink inputs), and the list the settings dialog offers.
#pragma once

#include "platform/pulse_client.h"
#include "receiver_records/playback_device.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

struct PlayingProcess {
  pid_t processId = 0;
  std::wstring path;            // the executable's full path
  std::uint32_t sinkInput = 0;  // the process's first playback stream in the server's order
  std::uint32_t sink = 0;       // the sink that stream plays on
};

// The executable path of a process; nullopt when it cannot be read.
using ExecutableLookup = std::function<std::optional<std::string>(pid_t)>;

// One entry per process, in the server's order of its streams. A stream is skipped when its
// process id is missing, not a positive decimal number, `self`, or a process already taken, or
// when the executable cannot be read.
std::vector<PlayingProcess> playingProcesses(const std::vector<PulseSinkInput>& inputs, pid_t self,
                                             const ExecutableLookup& executable);

// One entry per executable path (paths compared exactly: names on this system are
// case-sensitive), named by the part after the last '/'; sorted by that name, then by path, each
// compared by UTF-16 code unit value.
std::vector<PlaybackDevice> applicationEntries(const std::vector<PlayingProcess>& processes);

}  // namespace kestrune
