#include "desktop_audio/gap_rule.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrune {
namespace {

using namespace std::chrono_literals;

constexpr int rate = 48000;
constexpr std::uint64_t request = 512;

class GapRuleTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now{};
  GapRule gap{rate, [this] { return now; }};

  // The frames of successive requests until one gives nothing; with the clock standing still a
  // rule that never stops filling ends after far more requests than any case needs.
  std::vector<std::uint64_t> drain(bool suspended = true) {
    constexpr std::size_t mostRequests = 1000;
    std::vector<std::uint64_t> counts;
    while (counts.size() < mostRequests) {
      const std::uint64_t count = gap.silentFrames(request, suspended);
      counts.push_back(count);
      if (count == 0) return counts;
    }
    ADD_FAILURE() << "the rule never stopped filling";
    return counts;
  }
};

TEST_F(GapRuleTest, WaitsOutALateRunningSourceButNotASuspendedOne) {
  struct Case {
    const char* label;
    bool suspended;
    std::chrono::milliseconds gap;
    std::uint64_t frames;
  };
  const Case cases[] = {
      {"suspended, 59 ms", true, 59ms, 0},
      {"suspended, 60 ms", true, 60ms, request},
      // A busy server's monitor comes 60 to 170 ms late, and its data follows: silence put in
      // front of it would stretch the recording.
      {"running, 60 ms", false, 60ms, 0},
      {"running, 170 ms", false, 170ms, 0},
      {"running, 499 ms", false, 499ms, 0},
      // A stream that stopped for good (a paused application) still shows as silence.
      {"running, 500 ms", false, 500ms, request},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    now = {};
    gap.delivered();
    now += c.gap;
    EXPECT_EQ(gap.silentFrames(request, c.suspended), c.frames);
  }
}

TEST_F(GapRuleTest, FillsWhatTheGapIsWorthInRequestSizedPieces) {
  now += 100ms;
  const std::vector<std::uint64_t> expected{512, 512, 512, 512, 512, 512, 512, 512, 512, 192, 0};
  EXPECT_EQ(drain(), expected);  // 4800 frames in all
  now += 10ms;                   // while filling, time is made up at once
  EXPECT_EQ(drain(), (std::vector<std::uint64_t>{480, 0}));
  now += 10ms;  // a source resumed but not sending yet goes on being filled
  EXPECT_EQ(drain(false), (std::vector<std::uint64_t>{480, 0}));
}

TEST_F(GapRuleTest, RealFramesEndTheFilling) {
  now += 100ms;
  EXPECT_EQ(gap.silentFrames(request, true), request);
  gap.delivered();
  now += 59ms;
  EXPECT_EQ(gap.silentFrames(request, true), 0u);
  now += 1ms;
  EXPECT_EQ(gap.silentFrames(4000, true), 2880u);
  gap.delivered();
  now += 100ms;
  EXPECT_EQ(gap.silentFrames(request, false), 0u);
}

}  // namespace
}  // namespace kestrune
