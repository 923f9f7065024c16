/*
 * Tests the history that decides whether a spot repeats a recent one. A spot repeats when it has
 * the same call byte for byte, lies within 100 Hz, is less than 300 s old, and is not a CQ spot
 * following a plain one. The history also keeps only the newest capacity entries. A repeat check
 * runs against one stored entry per case, and a second test overfills the history by one.
 */
#include "network/spot_history.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace kestrune {
namespace {

using namespace std::chrono;

const SteadyTime start{hours{1000}};

// Builds a Spot in aggregate field order: call, a line text made from the call, RF frequency, time
// and CQ flag.
SpotHistory::Spot entry(const std::string& call, RadioHz rfHz, SteadyTime when, bool cq) {
  return {call, call + " line\r\n", rfHz, when, cq};
}

TEST(SpotHistory, RepeatRuleLooksAtCallFrequencyAgeAndCq) {
  const struct {
    const char* call;
    RadioHz rfHz;
    nanoseconds age;
    bool earlierCq;
    bool cq;
    bool repeats;
    const char* label;
  } cases[] = {
      {"K1ABC", 14025000, seconds{10}, false, false, true, "same call and frequency"},
      {"K1ABC", 14025100, seconds{10}, false, false, true, "100 Hz above"},
      {"K1ABC", 14024900, seconds{10}, false, false, true, "100 Hz below"},
      {"K1ABC", 14025101, seconds{10}, false, false, false, "101 Hz away"},
      {"K1ABC", 14025000, nanoseconds{299'999'999'999}, false, false, true, "just under 300 s"},
      {"K1ABC", 14025000, seconds{300}, false, false, false, "300 s"},
      {"K1ABD", 14025000, seconds{10}, false, false, false, "other call"},
      {"k1abc", 14025000, seconds{10}, false, false, false, "calls compared byte for byte"},
      {"K1ABC", 14025000, seconds{10}, false, true, false, "CQ passes a plain spot"},
      {"K1ABC", 14025000, seconds{10}, true, true, true, "CQ after CQ"},
      {"K1ABC", 14025000, seconds{10}, true, false, true, "plain after CQ"},
  };
  for (const auto& c : cases) {
    // A fresh history per case, so no case's entry affects another.
    SpotHistory history;
    history.add(entry("K1ABC", 14025000, start, c.earlierCq));
    EXPECT_EQ(history.repeats(c.call, c.rfHz, c.cq, start + c.age), c.repeats) << c.label;
  }
}

TEST(SpotHistory, KeepsTheNewestFifty) {
  SpotHistory history;
  for (int i = 0; i < 51; ++i) {
    // 51 entries at one-second steps on distinct frequencies: K0 at 7000000 Hz up to K50 at
    // 7000050 Hz.
    history.add(entry("K" + std::to_string(i), 7000000 + i, start + seconds{i}, false));
  }
  ASSERT_EQ(history.size(), SpotHistory::capacity);
  EXPECT_EQ(history.newest(0).call, "K50");
  EXPECT_EQ(history.newest(49).call, "K1");
  // The entry pushed out suppresses nothing any more.
  EXPECT_FALSE(history.repeats("K0", 7000000, false, start + seconds{60}));
  history.clear();
  EXPECT_EQ(history.size(), 0U);
}

}  // namespace
}  // namespace kestrune
