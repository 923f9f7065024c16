/*
 * Advances the input meter by one poll. The level jumps up to the new peak in dBFS, otherwise
 * falls linearly with the time since the last poll, and CLIP stays lit for the hold time after
 * each clipped poll.
 */
#include "main_logic/input_level_meter.h"

#include <algorithm>
#include <cmath>

namespace kestrune {
namespace {

constexpr float fullScale = 32768.0f;

}  // namespace

MeterState nextMeterState(const MeterState& meter, const InputPeak& input, SteadyTime now) {
  MeterState next = meter;
  const float elapsed = std::chrono::duration<float>(now - meter.lastTime).count();
  next.lastTime = now;
  if (!input.running) {
    // A stopped input resets the meter and cancels any pending clip hold.
    next.clipUntil = {};
    next.clip = false;
    next.level = meterFloorDb;
    return next;
  }
  if (input.clipped) next.clipUntil = now + clipHold;
  next.clip = input.clipped || now < next.clipUntil;
  // A silent poll counts as the smallest sample, which lies below the floor anyway.
  const float peak = input.peak > 0 ? static_cast<float>(input.peak) : 1.0f;
  const float peakDb = std::max(20.0f * std::log10(peak / fullScale), meterFloorDb);
  // Example: a level of -10 dB, 0.5 s elapsed and a peak of -40 dBFS give max(-25, -40), which is
  // -25 dB shown.
  next.level = std::max(meter.level - meterFallDbPerSecond * elapsed, peakDb);
  return next;
}

}  // namespace kestrune
