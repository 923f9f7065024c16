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
  std::vector<std::uint64_t> drain() {
    constexpr std::size_t mostRequests = 1000;
    std::vector<std::uint64_t> counts;
    while (counts.size() < mostRequests) {
      const std::uint64_t count = gap.silentFrames(request);
      counts.push_back(count);
      if (count == 0) return counts;
    }
    ADD_FAILURE() << "the rule never stopped filling";
    return counts;
  }
};

TEST_F(GapRuleTest, WaitsSixtyMillisecondsBeforeFilling) {
  now += 59ms;
  EXPECT_EQ(gap.silentFrames(request), 0u);
  now += 1ms;
  EXPECT_EQ(gap.silentFrames(request), request);
}

TEST_F(GapRuleTest, FillsWhatTheGapIsWorthInRequestSizedPieces) {
  now += 100ms;
  const std::vector<std::uint64_t> expected{512, 512, 512, 512, 512, 512, 512, 512, 512, 192, 0};
  EXPECT_EQ(drain(), expected);  // 4800 frames in all
  now += 10ms;                   // while filling, time is made up at once
  EXPECT_EQ(drain(), (std::vector<std::uint64_t>{480, 0}));
}

TEST_F(GapRuleTest, RealFramesEndTheFilling) {
  now += 100ms;
  EXPECT_EQ(gap.silentFrames(request), request);
  gap.delivered();
  now += 59ms;
  EXPECT_EQ(gap.silentFrames(request), 0u);
  now += 1ms;
  EXPECT_EQ(gap.silentFrames(4000), 2880u);
}

}  // namespace
}  // namespace kestrune
