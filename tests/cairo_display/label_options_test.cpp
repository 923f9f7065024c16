// The label options from the label menu's choices and the radio frequency model.
#include <gtest/gtest.h>

#include "cairo_display/label_options.h"

namespace kestrune {
namespace {

// Every frame in these tests shares this coverage. Its 100..3000 Hz span is also the decode range
// the cases below expect.
constexpr ReceiverBand audioCoverage{100, 3000, 500};

// An origin of 0 is what the cases below treat as "no dial".
BandmapFrequencyFrame frame(RadioHz origin) {
  BandmapFrequencyFrame f;
  f.radio.origin = origin;
  f.coverage = audioCoverage;
  f.decoderRange = std::pair{100, 3000};
  return f;
}

}  // namespace

// In the table, the second flag off gives RawText whatever mode was chosen. show599 is passed
// through unchanged in every case.
TEST(LabelOptions, ModeFollowsTheFilterSwitch) {
  const struct {
    BandmapLabelChoice choice;
    BandmapLabelMode mode;
  } cases[] = {
      {{BandmapLabelMode::VerifiedCalls, true, false}, BandmapLabelMode::VerifiedCalls},
      {{BandmapLabelMode::AllCalls, true, true}, BandmapLabelMode::AllCalls},
      {{BandmapLabelMode::VerifiedCalls, false, true}, BandmapLabelMode::RawText},
      {{BandmapLabelMode::AllCalls, false, false}, BandmapLabelMode::RawText},
  };
  for (const auto& c : cases) {
    const BandmapLabelOptions options = labelOptions(c.choice, frame(0), AppSettings{});
    EXPECT_EQ(options.mode, c.mode);
    EXPECT_EQ(options.show599, c.choice.show599);
  }
}

// The table shows that a CW segment appears only with a nonzero origin. The decode range appears
// only with cwOnly, and it then equals the frame's 100..3000 Hz coverage.
TEST(LabelOptions, CwSegmentAndDecodeRangeNeedADialAndCwOnly) {
  AppSettings plain;
  AppSettings cwOnly;
  cwOnly.misc.cwOnly = true;
  AppSettings filtered;
  filtered.pitch = 600;
  filtered.filterBandwidth = 500;
  using Range = std::optional<std::pair<int, int>>;
  const struct {
    const char* name;
    AppSettings settings;
    RadioHz origin;
    Range cwSegment;
    Range decodeRange;
  } cases[] = {
      {"no dial", plain, 0, std::nullopt, std::nullopt},
      {"no dial, CW only", cwOnly, 0, std::nullopt, std::pair{100, 3000}},
      {"dial, whole band", plain, 14'024'400, std::pair{100, 3000}, std::nullopt},
      {"dial near the segment's top", cwOnly, 14'068'000, std::pair{100, 2000},
       std::pair{100, 3000}},
      {"dial outside every segment", cwOnly, 14'200'000, std::nullopt, std::pair{100, 3000}},
      {"audio filter", filtered, 14'024'400, std::pair{350, 850}, std::nullopt},
  };
  for (const auto& c : cases) {
    const BandmapLabelOptions options = labelOptions({}, frame(c.origin), c.settings);
    EXPECT_EQ(options.cwSegment, c.cwSegment) << c.name;
    EXPECT_EQ(options.decodeRange, c.decodeRange) << c.name;
  }
}

// A pinned offset is shown only inside [100, 3000). 3000 itself, 99 and -5 are all dropped.
TEST(LabelOptions, PinnedOffsetOnlyInsideTheCoverage) {
  const struct {
    std::optional<int> pinned;
    std::optional<int> shown;
  } cases[] = {{std::nullopt, std::nullopt}, {100, 100},         {2999, 2999},
               {3000, std::nullopt},         {99, std::nullopt}, {-5, std::nullopt}};
  for (const auto& c : cases) {
    BandmapFrequencyFrame f = frame(14'024'400);
    f.pinnedOffset = c.pinned;
    EXPECT_EQ(labelOptions({}, f, AppSettings{}).pinnedOffset, c.shown);
  }
}

}  // namespace kestrune
