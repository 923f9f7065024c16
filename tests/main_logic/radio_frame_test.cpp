// The radio frame both ways: offsets on both sides of the origin in both directions, the frame
// without an origin, and the frame put through a dial at the pitch.
#include <gtest/gtest.h>

#include <optional>

#include "app_info/radio_frame.h"

namespace kestrune {
namespace {

struct FrameCase {
  const char* label;
  RadioFrame frame;
  RadioHz offset;
  RadioHz radioHz;  // 0 = no radio frequency
};

TEST(RadioFrame, ConvertsOffsetsAndRadioFrequenciesBothWays) {
  const FrameCase cases[] = {
      {"upper sideband audio", {14'025'000, 1}, 700, 14'025'700},
      {"lower sideband audio", {7'030'600, -1}, 700, 7'029'900},
      {"I/Q below the centre", {3'550'000, 1}, -24'000, 3'526'000},
      {"I/Q reversed, below the centre", {3'550'000, -1}, -24'000, 3'574'000},
      {"offset 0 is the origin", {10'106'000, -1}, 0, 10'106'000},
      {"top of the range", {highestRadioHz - 48'000, 1}, 48'000, highestRadioHz},
      {"no origin", {0, 1}, 700, 0},
      {"no origin, lower sideband", {0, -1}, 700, 0},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.frame.hasRadioFrequency(), c.radioHz != 0);
    EXPECT_EQ(c.frame.radioFrequency(c.offset), c.radioHz);
    if (c.frame.hasRadioFrequency()) {
      EXPECT_EQ(c.frame.offset(c.radioHz), c.offset);
      EXPECT_EQ(c.frame.radioFrequency(*c.frame.offset(c.radioHz + 1)), c.radioHz + 1);
      EXPECT_EQ(RadioFrame::through(c.radioHz, c.offset, c.frame.direction), c.frame);
    } else {
      EXPECT_EQ(c.frame.offset(14'025'700), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace kestrune
