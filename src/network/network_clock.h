// The two clocks the telnet server and the spectrum sender read; tests replace them so that the
// login deadline, the repeat window and the datagram interval need no waiting.
#pragma once

#include <chrono>
#include <functional>

#include "platform/steady_clock.h"

namespace kestrune {

struct NetworkClock {
  // Monotonic time for deadlines and intervals.
  SteadyNow steadyNow = [] { return std::chrono::steady_clock::now(); };
  // Wall-clock time, shown to users as UTC (prompts, spot time stamps, SH/DX dates).
  std::function<std::chrono::system_clock::time_point()> utcNow = [] {
    return std::chrono::system_clock::now();
  };
};

}  // namespace kestrune
