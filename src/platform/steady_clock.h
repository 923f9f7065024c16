// The monotonic clock that deadlines, intervals and time-outs are measured on, and the function
// through which a part reads it, so that tests can step time without waiting.
#pragma once

#include <chrono>
#include <functional>

namespace kestrune {

using SteadyTime = std::chrono::steady_clock::time_point;
using SteadyNow = std::function<SteadyTime()>;

}  // namespace kestrune
