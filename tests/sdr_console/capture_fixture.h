// An SDR Console capture opened through the real bridge against the SDRRepeater.dll double, with
// a clock the test moves by hand.
#pragma once

#include "repeater_double/repeater_double_control.h"
#include "sdr_console/sdr_console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestrune {

// Read on the double's thread as well as on the test's.
class ManualClock {
 public:
  SteadyNow clock() {
    return [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now)); };
  }
  void advance(std::chrono::milliseconds by) { now += by.count(); }

 private:
  std::atomic<std::int64_t> now{0};
};

// The test's paths are ASCII.
std::wstring widen(const std::string& text);

// I/Q frames that carry their own number: I holds the low 15 bits, Q the rest.
std::vector<std::int16_t> numberedFrames(std::uint64_t first, std::uint64_t count);

class CaptureTest : public testing::Test {
 protected:
  CaptureTest();

  std::unique_ptr<DesktopAudioCapture> open();
  // Hands the events to the double and waits until its thread has delivered them all.
  void deliver(std::vector<RepeaterEvent> events);
  // Everything the capture delivers now, read a block at a time as the receiver does.
  std::vector<std::int16_t> readAll(DesktopAudioCapture& capture);

  RepeaterDoubleControl& control = repeaterDoubleControl();
  ManualClock time;
  SdrConsoleSettings settings;
};

}  // namespace kestrune
