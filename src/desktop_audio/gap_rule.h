// Silence for a capture stream that stops sending, filled with zero frames at the stream's own
// rate until data comes again. A stream whose source is suspended sends nothing by design and is
// filled after 60 ms. A running source keeps sending (zeros while nothing plays), so a gap there
// is mostly a busy server being late, and its late data follows: it is filled only after 500 ms,
// when the stream has stopped delivering for good (a paused application) rather than lagging.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/steady_clock.h"

namespace kestrune {

class GapRule {
 public:
  // Counts the gap from now on `clock`. `sampleRate` in Hz, above 0.
  GapRule(int sampleRate, SteadyNow clock);

  // Real frames were delivered now; ends any filling.
  void delivered();
  // How many of `frames` zero frames the gap is worth now (0 before filling starts); those
  // frames count as delivered. `sourceSuspended`: the server has stopped the stream's source.
  std::uint64_t silentFrames(std::uint64_t frames, bool sourceSuspended);

 private:
  int sampleRate;
  SteadyNow now;
  SteadyTime lastDelivery;
  bool filling = false;
};

}  // namespace kestrune
