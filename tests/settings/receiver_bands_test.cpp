/*
 * Checks three calculations on settings. filterBand gives the ReceiverBand (low edge, high edge,
 * label step) that mode, pitch, filter bandwidth and sample rate select, or narrows a given band
 * by the audio filter; cwDecodeRange, given that band, a dial frequency, the sign with which
 * offsets map to radio frequency and the region, returns the offsets lying in a CW segment when
 * cwOnly is set; decoderLimit bounds the decoder count and, when adaptive, ties it to the thread
 * count.
 */
#include "settings/receiver_bands.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace kestrune {
namespace {

using Range = std::optional<std::pair<int, int>>;

AppSettings withInput(ReceiverMode mode, int pitch, int bandwidth, int sampleRate = 48000) {
  AppSettings settings;
  settings.mode = mode;
  settings.pitch = pitch;
  settings.filterBandwidth = bandwidth;
  settings.sampleRate = sampleRate;
  return settings;
}

MiscSettings cwOnlyIn(int region) {
  MiscSettings misc;
  misc.cwOnly = true;
  misc.region = region;
  return misc;
}

struct AudioBandCase {
  int pitch;
  int bandwidth;
  ReceiverBand expected;
};

TEST(FilterBand, AudioModesCentreTheFilterOnThePitchInsideTheAudioRange) {
  // Bandwidth 0 or below means no filter, 100 to 3000 Hz; otherwise low is pitch minus half the
  // bandwidth, halved as an integer, and high is low plus the bandwidth, each clipped to
  // 100..3000: 600 and 201 give 500..701, 600 and 2900 give -850..2050 clipped to 100..2050, 2900
  // and 500 give 2650..3000. Pitch 0 starts the filter at 100 instead, so 0 and 500 give 100..600.
  const AudioBandCase cases[] = {
      {0, 0, {100, 3000, 500}},    {600, 0, {100, 3000, 500}},  {3000, 0, {100, 3000, 500}},
      {600, -5, {100, 3000, 500}}, {600, 500, {350, 850, 500}}, {600, 2900, {100, 2050, 500}},
      {0, 500, {100, 600, 500}},   {0, 2900, {100, 3000, 500}}, {2900, 500, {2650, 3000, 500}},
      {600, 201, {500, 701, 500}},
  };
  for (const ReceiverMode mode : {ReceiverMode::Audio, ReceiverMode::TciAudio}) {
    for (const auto& c : cases) {
      EXPECT_EQ(filterBand(withInput(mode, c.pitch, c.bandwidth)), c.expected)
          << "mode " << static_cast<int>(mode) << " pitch " << c.pitch << " bw " << c.bandwidth;
    }
  }
}

struct IqBandCase {
  int sampleRate;
  ReceiverBand expected;
};

TEST(FilterBand, IqModesSpanTheSampleRateWithTheLabelStepAboveATenth) {
  // Edges are minus and plus half the rate, halved as an integer (11025 gives 5512); the step is
  // the smallest 1, 2 or 5 times a power of ten that is at least a tenth of the rate, so 10000
  // gives 1000, 10001 gives 2000 and 384000 gives 50000.
  const IqBandCase cases[] = {
      {48000, {-24000, 24000, 5000}},   {8000, {-4000, 4000, 1000}},
      {16000, {-8000, 8000, 2000}},     {96000, {-48000, 48000, 10000}},
      {192000, {-96000, 96000, 20000}}, {384000, {-192000, 192000, 50000}},
      {11025, {-5512, 5512, 2000}},     {10000, {-5000, 5000, 1000}},
      {10001, {-5000, 5000, 2000}},     {20001, {-10000, 10000, 5000}},
      {176400, {-88200, 88200, 20000}}, {10000001, {-5000000, 5000000, 2000000}},
  };
  for (const ReceiverMode mode :
       {ReceiverMode::SdrIq, ReceiverMode::SdrConsole, ReceiverMode::TciIq}) {
    for (const auto& c : cases) {
      // The audio filter never narrows an I/Q band.
      EXPECT_EQ(filterBand(withInput(mode, 600, 500, c.sampleRate)), c.expected)
          << "mode " << static_cast<int>(mode) << " rate " << c.sampleRate;
    }
  }
}

struct NarrowCase {
  ReceiverMode mode;
  int pitch;
  int bandwidth;
  ReceiverBand band;
  ReceiverBand expected;
  const char* label;
};

TEST(FilterBand, SecondFormNarrowsAGivenBandToTheAudioFilter) {
  // The audio filter is intersected with the given band and the band's step kept: pitch 2900 with
  // 200 Hz gives 2800..3000, which against 100..1000 yields low 2800 above high 1000, an empty
  // band; pitch 0 starts at the band's own low, giving 300..800.
  const NarrowCase cases[] = {
      {ReceiverMode::SdrIq,
       600,
       500,
       {-24000, 24000, 5000},
       {-24000, 24000, 5000},
       "I/Q unchanged"},
      {ReceiverMode::Audio, 600, 500, {100, 3000, 500}, {350, 850, 500}, "centred on pitch"},
      {ReceiverMode::Audio, 600, 0, {100, 3000, 500}, {100, 3000, 500}, "no filter"},
      {ReceiverMode::TciAudio, 0, 500, {300, 3000, 250}, {300, 800, 250}, "pitch 0 starts at lo"},
      {ReceiverMode::Audio,
       2900,
       200,
       {100, 1000, 500},
       {2800, 1000, 500},
       "filter outside: empty"},
      {ReceiverMode::Audio, 600, 2900, {400, 1200, 100}, {400, 1200, 100}, "band inside filter"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filterBand(withInput(c.mode, c.pitch, c.bandwidth), c.band), c.expected) << c.label;
  }
}

TEST(CwDecodeRange, WorkedExamplesOnFortyMetres) {
  const ReceiverBand band{100, 3000, 500};
  // Region 1's 40 m segment is 7000000..7040000. With +1 offsets add to the dial, so at 7030000
  // all of 100..3000 lies inside; at 7039700 frequencies 7039800..7042700 overlap the segment for
  // 200 Hz, offsets 100..300, while 7039701 overlaps only 199 Hz and 7039900 just touches the
  // edge.
  EXPECT_EQ(cwDecodeRange(band, 7'030'000, +1, cwOnlyIn(1)), Range(std::pair{100, 3000}));
  EXPECT_EQ(cwDecodeRange(band, 7'039'900, +1, cwOnlyIn(1)), std::nullopt);
  EXPECT_EQ(cwDecodeRange(band, 7'039'701, +1, cwOnlyIn(1)), std::nullopt);
  EXPECT_EQ(cwDecodeRange(band, 7'039'700, +1, cwOnlyIn(1)), Range(std::pair{100, 300}));
  // With -1 offsets subtract: from dial 7041000, offset 1000 reaches 7040000, so 1000..3000 is
  // inside.
  EXPECT_EQ(cwDecodeRange(band, 7'041'000, -1, cwOnlyIn(1)), Range(std::pair{1000, 3000}));
  // Region 3 ends at 7030000; region 0 behaves like region 1 and region 7 like region 3, as
  // 7029700 leaves exactly 200 Hz.
  EXPECT_EQ(cwDecodeRange(band, 7'030'000, +1, cwOnlyIn(3)), std::nullopt);
  EXPECT_EQ(cwDecodeRange(band, 7'039'700, +1, cwOnlyIn(0)), Range(std::pair{100, 300}));
  EXPECT_EQ(cwDecodeRange(band, 7'029'700, +1, cwOnlyIn(7)), Range(std::pair{100, 300}));
  EXPECT_EQ(cwDecodeRange(band, 7'029'701, +1, cwOnlyIn(7)), std::nullopt);
}

TEST(CwDecodeRange, OffOrWithoutADialReturnsTheBandItself) {
  const ReceiverBand band{100, 3000, 500};
  MiscSettings off = cwOnlyIn(1);
  off.cwOnly = false;
  EXPECT_EQ(cwDecodeRange(band, 14'250'000, +1, off), Range(std::pair{100, 3000}));
  EXPECT_EQ(cwDecodeRange(band, 100'000'000'000, -1, off), Range(std::pair{100, 3000}));
  // A dial of 0 returns the band as given, even an inverted one such as 500..200, whatever the
  // region.
  EXPECT_EQ(cwDecodeRange(band, 0, +1, cwOnlyIn(2)), Range(std::pair{100, 3000}));
  EXPECT_EQ(cwDecodeRange({500, 200, 1}, 0, +1, cwOnlyIn(2)), Range(std::pair{500, 200}));
}

// The IARU CW segments in Hz, regions 1 to 3, as the operator's band plan gives them.
struct Segment {
  // Indexed by region minus one; each row is one band's segment.
  std::array<RadioHz, 3> lowHz;
  std::array<RadioHz, 3> highHz;
};
constexpr Segment segments[] = {
    {{1'810'000, 1'810'000, 1'800'000}, {1'838'000, 1'839'000, 1'830'000}},
    {{3'500'000, 3'500'000, 3'500'000}, {3'570'000, 3'570'000, 3'535'000}},
    {{5'351'500, 5'351'500, 5'351'500}, {5'354'000, 5'354'000, 5'354'000}},
    {{7'000'000, 7'000'000, 7'000'000}, {7'040'000, 7'040'000, 7'030'000}},
    {{10'100'000, 10'100'000, 10'110'000}, {10'130'000, 10'130'000, 10'130'000}},
    {{14'000'000, 14'000'000, 14'000'000}, {14'070'000, 14'070'000, 14'070'000}},
    {{18'068'000, 18'068'000, 18'068'000}, {18'095'000, 18'095'000, 18'095'000}},
    {{21'000'000, 21'000'000, 21'000'000}, {21'070'000, 21'070'000, 21'070'000}},
    {{24'890'000, 24'890'000, 24'890'000}, {24'915'000, 24'915'000, 24'915'000}},
    {{28'000'000, 28'000'000, 28'000'000}, {28'070'000, 28'070'000, 28'070'000}},
};

// Each segment edge is approached from inside the audio band {100, 3000} so that the overlap is
// exactly 200 Hz (decoded) or 199 Hz (not), with offsets rising and falling with frequency.
TEST(CwDecodeRange, EverySegmentEdgeOfEveryRegionAtTheTwoHundredHertzBoundary) {
  const ReceiverBand band{100, 3000, 500};
  for (const Segment& segment : segments) {
    for (int region = 1; region <= 3; ++region) {
      const RadioHz low = segment.lowHz[region - 1];
      const RadioHz high = segment.highHz[region - 1];
      const MiscSettings misc = cwOnlyIn(region);
      const auto where = [&](const char* edge) {
        return ::testing::Message() << edge << " " << low << ".." << high << " region " << region;
      };
      // high - 300 puts offsets 100..300 at high - 200 to high, 200 Hz inside; each edge is then
      // moved by 1 Hz to leave 199.
      EXPECT_EQ(cwDecodeRange(band, high - 300, +1, misc), Range(std::pair{100, 300}))
          << where("upper +1");
      EXPECT_EQ(cwDecodeRange(band, high - 299, +1, misc), std::nullopt) << where("upper +1");
      EXPECT_EQ(cwDecodeRange(band, low - 2800, +1, misc), Range(std::pair{2800, 3000}))
          << where("lower +1");
      EXPECT_EQ(cwDecodeRange(band, low - 2801, +1, misc), std::nullopt) << where("lower +1");
      EXPECT_EQ(cwDecodeRange(band, low + 300, -1, misc), Range(std::pair{100, 300}))
          << where("lower -1");
      EXPECT_EQ(cwDecodeRange(band, low + 299, -1, misc), std::nullopt) << where("lower -1");
      EXPECT_EQ(cwDecodeRange(band, high + 2800, -1, misc), Range(std::pair{2800, 3000}))
          << where("upper -1");
      EXPECT_EQ(cwDecodeRange(band, high + 2801, -1, misc), std::nullopt) << where("upper -1");
    }
  }
}

TEST(CwDecodeRange, IqBandTakesTheWholeSegmentClippedToTheBand) {
  const ReceiverBand band{-96000, 96000, 20000};
  // Segment 14000000..14070000 lies wholly inside the band of 96000 either side of 14030000,
  // giving -30000..40000 with +1 and its mirror with -1.
  EXPECT_EQ(cwDecodeRange(band, 14'030'000, +1, cwOnlyIn(1)), Range(std::pair{-30000, 40000}));
  EXPECT_EQ(cwDecodeRange(band, 14'030'000, -1, cwOnlyIn(1)), Range(std::pair{-40000, 30000}));
  // 3.5 MHz below 160 m's segment only the first qualifying row in table order counts.
  EXPECT_EQ(cwDecodeRange({-2'000'000, 2'000'000, 1}, 3'000'000, +1, cwOnlyIn(1)),
            Range(std::pair{-1'190'000, -1'162'000}));
}

// Dials up to 100 GHz and beyond must not wrap: a 32-bit or overflowing difference would put
// a far-away segment into the band.
TEST(CwDecodeRange, FarDialsNeverWrapIntoTheBand) {
  const ReceiverBand band{100, 3000, 500};
  const ReceiverBand widest{std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 1};
  // 2 to the power 32 is 4294967296; a dial shifted by it would, cut to 32 bits, land on the 200
  // Hz case at 7039700.
  const RadioHz twoToThe32 = RadioHz{1} << 32;
  EXPECT_EQ(cwDecodeRange(band, 7'039'700 + twoToThe32, +1, cwOnlyIn(1)), std::nullopt);
  EXPECT_EQ(cwDecodeRange(band, 7'039'700 - twoToThe32, +1, cwOnlyIn(1)), std::nullopt);
  EXPECT_EQ(cwDecodeRange(widest, 100'000'000'000, +1, cwOnlyIn(1)), std::nullopt);
  EXPECT_EQ(cwDecodeRange(widest, 100'000'000'000, -1, cwOnlyIn(1)), std::nullopt);
  // Dial 2000000000 with the widest band reaches below zero hertz, so the first table row, 160 m,
  // is found at offsets 1810000 - 2000000000 to 1838000 - 2000000000.
  EXPECT_EQ(cwDecodeRange(widest, 2'000'000'000, +1, cwOnlyIn(1)),
            Range(std::pair{1'810'000 - 2'000'000'000, 1'838'000 - 2'000'000'000}));
  EXPECT_EQ(cwDecodeRange(widest, 2'000'000'000, -1, cwOnlyIn(1)),
            Range(std::pair{2'000'000'000 - 1'838'000, 2'000'000'000 - 1'810'000}));
  // Extreme dials, a dial of -1 and a direction of INT_MIN all give no range; unlike 0, a dial of
  // -1 does not return the band.
  for (const RadioHz dial :
       {std::numeric_limits<RadioHz>::max(), std::numeric_limits<RadioHz>::min(), RadioHz{-1}}) {
    for (const int direction : {+1, -1, std::numeric_limits<int>::min()}) {
      EXPECT_EQ(cwDecodeRange(band, dial, direction, cwOnlyIn(2)), std::nullopt)
          << dial << " " << direction;
    }
  }
}

struct LimitCase {
  int maxDecoders;
  bool adaptive;
  unsigned threads;
  int expected;
};

TEST(DecoderLimit, ClampsAndFollowsTheThreadCountWhenAdaptive) {
  // Fixed limits are clamped to 1..128. Adaptive limits are the clamped value capped at eight per
  // thread, with zero threads counted as one: 128 with 2 threads gives 16, with 24 gives 128, 32
  // with 3 gives 24, 128 with 0 gives 8.
  const LimitCase cases[] = {
      {0, false, 8, 1},   {500, false, 8, 128}, {40, false, 1, 40},   {-3, true, 64, 1},
      {128, true, 2, 16}, {128, true, 4, 32},   {128, true, 24, 128}, {128, true, 16, 128},
      {128, true, 0, 8},  {5, true, 0, 5},      {32, true, 3, 24},    {500, true, 1000, 128},
  };
  for (const auto& c : cases) {
    MiscSettings misc;
    misc.maxDecoders = c.maxDecoders;
    misc.adaptive = c.adaptive;
    EXPECT_EQ(decoderLimit(misc, c.threads), c.expected)
        << c.maxDecoders << (c.adaptive ? " adaptive " : " fixed ") << c.threads;
  }
  MiscSettings fixed;
  fixed.adaptive = false;
  fixed.maxDecoders = 40;
  // The one-argument form is checked only with adaptive off, where the thread count does not
  // matter.
  EXPECT_EQ(decoderLimit(fixed), 40);
}

}  // namespace
}  // namespace kestrune
