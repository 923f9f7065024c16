// Silence for a capture stream that stops sending: a stream without data for 60 ms is filled
// with zero frames at its own rate until data comes again.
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
  // How many of `frames` zero frames the gap is worth now (0 within the first 60 ms); those
  // frames count as delivered.
  std::uint64_t silentFrames(std::uint64_t frames);

 private:
  int sampleRate;
  SteadyNow now;
  SteadyTime lastDelivery;
  bool filling = false;
};

}  // namespace kestrune
