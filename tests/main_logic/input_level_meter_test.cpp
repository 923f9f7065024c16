/*
 * Tests the input level meter by chaining calls to nextMeterState. Each call takes the previous
 * state, one input poll and its time, and returns the next level, clip flag and lastTime. The
 * level is 20·log10(peak / 32768) dBFS: it jumps up at once, falls 30 dB per second and stops at a
 * -60 dB floor. A clipped poll holds the clip flag for one second, and a stopped input drops
 * straight to the floor and clears the clip.
 */
#include "main_logic/input_level_meter.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);

struct Step {
  const char* label;
  milliseconds at;  // after start
  InputPeak input;
  float level;
  bool clip;
};

constexpr InputPeak running(int peak, bool clipped = false) { return {true, peak, clipped}; }
// A stopped input carries a full-scale clipped peak to show that both are ignored.
constexpr InputPeak stopped{false, 32767, true};

// Each table runs its steps in order on one meter that starts at the floor at start.
void run(const char* name, std::initializer_list<Step> steps) {
  MeterState meter;
  // With lastTime at start, the first step at 0 ms sees no elapsed fall time.
  meter.lastTime = start;
  for (const auto& step : steps) {
    meter = nextMeterState(meter, step.input, start + step.at);
    EXPECT_NEAR(meter.level, step.level, 0.01f) << name << ": " << step.label;
    EXPECT_EQ(meter.clip, step.clip) << name << ": " << step.label;
    EXPECT_EQ(meter.lastTime, start + step.at) << name << ": " << step.label;
  }
}

TEST(MeterBallistics, RisesAtOnceAndFallsThirtyDbPerSecond) {
  run("full scale then silence",
      {{"full scale", milliseconds(0), running(32768), 0.0f, false},
       {"0.5 s later", milliseconds(500), running(0), -15.0f, false},
       {"1 s later", milliseconds(1000), running(0), -30.0f, false},
       {"2 s after the peak", milliseconds(2000), running(0), -60.0f, false},
       {"never below the floor", milliseconds(3000), running(0), -60.0f, false}});
  // 16384 is half scale, 20·log10(0.5) = -6.02. After 100 ms the fall reaches -9.02, still above
  // peak 328's -40 dB, so the fall sets the level and not the new peak.
  run("rise during a fall",
      {{"-6 dBFS", milliseconds(0), running(16384), -6.02f, false},
       {"quieter: falls 3 dB in 100 ms", milliseconds(100), running(328), -9.02f, false},
       {"a louder peak at once", milliseconds(115), running(32768), 0.0f, false}});
  run("silence and tiny peaks",
      {{"zero peak counts as one", milliseconds(0), running(0), -60.0f, false},
       {"peak 1 is -90 dBFS, shown -60", milliseconds(15), running(1), -60.0f, false},
       {"negative peak too", milliseconds(30), running(-5), -60.0f, false},
       {"-40 dBFS", milliseconds(45), running(328), -39.99f, false}});
}

TEST(MeterBallistics, ClipHeldOneSecondAfterTheLastClippedPoll) {
  // The clip again at 600 ms moves the hold to 1600 ms. At 1599 ms the level is 0 - 30 × 0.999 =
  // -29.97, and at 1600 ms the hold is over.
  run("clip hold", {{"clipped", milliseconds(0), running(32768, true), 0.0f, true},
                    {"held", milliseconds(500), running(100), -15.0f, true},
                    {"clipped again", milliseconds(600), running(32768, true), 0.0f, true},
                    {"still held just before 1 s", milliseconds(1599), running(0), -29.97f, true},
                    {"out exactly 1 s later", milliseconds(1600), running(0), -30.0f, false}});
}

TEST(MeterBallistics, StoppedReceiverDropsToTheFloorAtOnce) {
  run("stop", {{"clipped", milliseconds(0), running(32768, true), 0.0f, true},
               {"stopped", milliseconds(15), stopped, -60.0f, false},
               {"started again, quiet", milliseconds(30), running(0), -60.0f, false}});
  MeterState meter;
  meter.clipUntil = start;
  meter = nextMeterState(meter, stopped, start);
  EXPECT_EQ(meter.clipUntil, Clock::time_point{});
}

}  // namespace
}  // namespace kestrune
