// How the input level meter follows the receiver's peaks: it rises at once, falls by at most
// 30 dB per second down to -60 dBFS, and holds CLIP for one second after a clipped poll.
#pragma once

#include <chrono>

#include "platform/steady_clock.h"

namespace kestrune {

inline constexpr float meterFloorDb = -60.0f;
inline constexpr float meterFallDbPerSecond = 30.0f;
inline constexpr std::chrono::seconds clipHold{1};

struct MeterState {
  SteadyTime lastTime{};
  SteadyTime clipUntil{};
  float level = meterFloorDb;  // dBFS shown
  bool clip = false;           // CLIP lit
};

// What the receiver reported after its last poll.
struct InputPeak {
  bool running = false;  // the receiver is open or a TCI connection is pending
  int peak = 0;          // largest sample magnitude, 0..32768
  bool clipped = false;  // a sample reached full scale
};

// The meter after one main-loop pass at time now.
MeterState nextMeterState(const MeterState& meter, const InputPeak& input, SteadyTime now);

}  // namespace kestrune
