/*
 * Checks copyFrames, which copies interleaved 16-bit frames between channel counts. Stereo to mono
 * halves the sum, equal counts copy unchanged, and a null source writes silence.
 */
#include "desktop_audio/frame_copy.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrune {
namespace {

TEST(FrameCopy, StereoToMonoHalvesTheSumTowardZero) {
  struct Case {
    std::int16_t left;
    std::int16_t right;
    std::int16_t mono;
  };
  const Case cases[] = {
      {-3, 0, -1}, {3, 0, 1}, {32767, 32767, 32767}, {-32768, -32768, -32768}, {-32768, 32767, 0},
  };
  for (const Case& c : cases) {
    const std::int16_t stereo[] = {c.left, c.right};
    std::int16_t mono = 99;
    copyFrames(stereo, 2, &mono, 1, 1);
    EXPECT_EQ(mono, c.mono) << c.left << " + " << c.right;
  }
}

TEST(FrameCopy, EqualChannelsCopyAndHolesAreSilent) {
  const std::vector<std::int16_t> stereo{1, -2, 3, -4};
  std::vector<std::int16_t> out(4, 99);
  copyFrames(stereo.data(), 2, out.data(), 2, 2);
  EXPECT_EQ(out, stereo);
  // A null source into one channel zeroes three frames, here the first three samples, and leaves
  // the fourth unchanged.
  copyFrames(nullptr, 2, out.data(), 1, 3);
  EXPECT_EQ(out, (std::vector<std::int16_t>{0, 0, 0, -4}));
}

}  // namespace
}  // namespace kestrune
