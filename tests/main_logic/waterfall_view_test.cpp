// The waterfall view's layout, captions and pointer rules, without a window.
#include <gtest/gtest.h>

#include <vector>

#include "main_logic/waterfall_view.h"

namespace kestrune {
namespace {

// Audio covers 100 to 3000 Hz, 2900 wide; I/Q covers offsets from -24000 to 24000, 48000 wide.
constexpr ReceiverBand audioBand{100, 3000, 500};
constexpr ReceiverBand iqBand{-24000, 24000, 5000};

ViewInputs audioInputs(int width, int height) {
  ViewInputs in;
  in.width = width;
  in.height = height;
  in.coverage = audioBand;
  in.filterBand = audioBand;
  in.audio = true;
  in.pitch = 700;
  return in;
}

// Origin 0 means no radio frequency, which the layout and the caption treat as an offset scale.
ViewInputs radioInputs(int width, int height, RadioHz origin) {
  ViewInputs in = audioInputs(width, height);
  in.audio = false;
  in.rfOrigin = origin;
  in.coverage = iqBand;
  in.filterBand = iqBand;
  return in;
}

TEST(WaterfallView, LaysOutHistoryScaleAndLabelColumn) {
  ViewInputs wideHeader = audioInputs(900, 400);
  wideHeader.bandmapMinWidth = 400;
  ViewInputs noSpectrogram = audioInputs(900, 400);
  noSpectrogram.showSpectrogram = false;
  ViewInputs noBandmap = audioInputs(900, 400);
  noBandmap.showBandmap = false;
  const struct {
    const char* label;
    ViewInputs in;
    int labelWidth;
    int historyRight;
    int labelsLeft;
    int labelsRight;
    RadioHz origin;
  } cases[] = {
      {"a quarter of the canvas", audioInputs(900, 400), 225, 605, 665, 890, 0},
      {"at most 318 wide", audioInputs(1600, 400), 318, 1212, 1272, 1590, 0},
      {"never below the header", audioInputs(500, 400), 155, 275, 335, 490, 0},
      {"a wider header wins", wideHeader, 400, 430, 490, 890, 0},
      {"radio scale 80 wide", radioInputs(1600, 400, 14'025'000), 318, 1192, 1272, 1590,
       14'025'000},
      {"offset scale 60 wide without a radio origin", radioInputs(900, 400, 0), 225, 605, 665, 890,
       0},
      {"no history area", noSpectrogram, 225, 10, 70, 890, 0},
      {"no label column", noBandmap, 225, 830, 890, 890, 0},
  };
  // The label column is a quarter of the width, at most 318 and at least the header minimum (155
  // by default, as width 500 shows), and ends 10 short of the right edge; the scale, 60 wide or 80
  // with an origin, sits left of it, and history runs from 10 to the scale. At width 900 the
  // labels span 665 to 890 and the scale 605 to 665.
  for (const auto& c : cases) {
    // Without history the scale starts at 10; without labels the column collapses to 890 and the
    // scale ends there.
    const ViewUpdate u = computeView(ViewState{}, c.in);
    EXPECT_EQ(u.labelWidth, c.labelWidth) << c.label;
    EXPECT_EQ(u.state.layout.historyLeft, 10) << c.label;
    EXPECT_EQ(u.state.layout.historyRight, c.historyRight) << c.label;
    EXPECT_EQ(u.state.layout.labelsLeft, c.labelsLeft) << c.label;
    EXPECT_EQ(u.state.layout.labelsRight, c.labelsRight) << c.label;
    EXPECT_EQ(u.state.layout.origin, c.origin) << c.label;
  }
}

// Rows run from 2 to the height minus 8; the bottom row shows startHz and each row up adds
// hzPerPixel, so a height of 400 gives rows 2 to 391 spanning 389 * 8 Hz.
TEST(WaterfallView, PlacesTheRowsAndTheRange) {
  ViewInputs filtered = audioInputs(900, 100);
  filtered.filterBandwidth = 500;
  filtered.filterBand = {450, 950, 500};
  ViewInputs followed = audioInputs(900, 100);
  followed.followedPin = 1500;
  const struct {
    const char* label;
    ViewInputs in;
    FrequencyView view;
    std::optional<WaterfallRange> range;
  } cases[] = {
      {"audio without a filter starts at the band's low edge",
       audioInputs(900, 400),
       {2, 392, 100, 8},
       WaterfallRange{100, 3000}},
      {"audio with a filter centres the pitch",
       filtered,
       {2, 92, 344, 8},
       WaterfallRange{450, 950}},
      {"I/Q puts offset 0 in the middle",
       radioInputs(900, 600, 7'000'000),
       {2, 592, -2356, 8},
       WaterfallRange{-2360, 2360}},
      {"Follow VFO centres the pin", followed, {2, 92, 1144, 8}, WaterfallRange{1140, 1860}},
      {"too low for rows", audioInputs(900, 10), {2, 2, 100, 8}, std::nullopt},
  };
  // At a height of 100, 89 rows of 8 Hz span 712 Hz, so centring pitch 700 gives 344 and the pin
  // 1500 gives 1144. The range reaches 4 Hz, half a row, past the outer rows and is cut to the
  // filter band, giving 1140 to 1860, or 450 to 950.
  for (const auto& c : cases) {
    const ViewUpdate u = computeView(ViewState{}, c.in);
    EXPECT_EQ(u.state.layout.view, c.view) << c.label;
    EXPECT_EQ(u.range, c.range) << c.label;
    EXPECT_TRUE(u.state.viewPlaced) << c.label;
    EXPECT_EQ(u.state.layoutPin, c.in.followedPin) << c.label;
  }
  ViewInputs noHistory = audioInputs(900, 400);
  noHistory.showSpectrogram = false;
  EXPECT_EQ(computeView(ViewState{}, noHistory).range, std::nullopt);
}

TEST(WaterfallView, ZoomKeepsTheMiddleRowAndANewBandIsPlacedAfresh) {
  ViewInputs in = audioInputs(900, 100);
  in.filterBandwidth = 500;
  const ViewState placed = computeView(ViewState{}, in).state;
  ASSERT_EQ(placed.layout.view.startHz, 344);
  // Row 46 is the middle of rows 2 to 91 and shows 344 + 45 * 8 = 704 Hz.
  const int middle = placed.layout.view.hzAt((2 + 92 - 1) / 2);

  in.hzPerPixel = 4;
  const FrequencyView zoomed = computeView(placed, in).state.layout.view;
  // Zooming recentres on that frequency: 704 - 178 = 526, and row 46 then shows 526 + 45 * 4 = 706
  // Hz, within one row.
  EXPECT_EQ(zoomed.startHz, middle - 89 * 4 / 2);
  EXPECT_NEAR(zoomed.hzAt((2 + 92 - 1) / 2), middle, 4);

  // Panned away, same zoom: the start stays.
  ViewState panned = placed;
  panned.layout.view.startHz = 1000;
  in.hzPerPixel = 8;
  EXPECT_EQ(computeView(panned, in).state.layout.view.startHz, 1000);

  // A new coverage: placed afresh for it.
  in.coverage = {200, 2800, 500};
  // A changed coverage is stored as the layout band and the view is placed as from an empty state,
  // so pitch centring again gives 344 despite the pan.
  const ViewUpdate moved = computeView(panned, in);
  EXPECT_EQ(moved.state.layoutBand, in.coverage);
  EXPECT_EQ(moved.state.layout.view.startHz, 344);
}

TEST(WaterfallView, RulerCaptionNamesTheScaleAndTheWidths) {
  const struct {
    CaptionFacts facts;
    const char* caption;
  } cases[] = {
      {{true, 0, 2900, 0, false, 0}, "Waterfall  |  Audio Hz  |  BW 2900 Hz"},
      {{false, 14'025'000, 0, 48000, false, 0}, "Waterfall  |  Radio kHz  |  BW 48 kHz"},
      {{false, 0, 0, 192000, true, 12500}, "Waterfall  |  Offset Hz  |  BW 192 kHz (CW 12.5 kHz)"},
      {{false, 7'000'000, 0, 96000, true, 0}, "Waterfall  |  Radio kHz  |  BW 96 kHz (CW 0 kHz)"},
  };
  // The audio case prints its bandwidth in Hz and the I/Q cases in kHz, labelled Radio with an
  // origin and Offset without; the CW part appears whenever its flag is set, even at 0.
  for (const auto& c : cases) EXPECT_EQ(rulerCaptionText(c.facts), wxString(c.caption));
}

BandmapLayout clickLayout() { return {10, 605, 665, 890, FrequencyView{2, 392, 100, 8}, 0}; }

TEST(CanvasPointer, ZonesAndClickActions) {
  const BandmapLayout l = clickLayout();
  const struct {
    int x;
    int y;
    CanvasZone zone;
    ClickAction click;
    ClickAction shiftClick;
  } cases[] = {
      {5, 100, CanvasZone::ScrollStrip, ClickAction::Jump, ClickAction::Jump},
      {10, 2, CanvasZone::History, ClickAction::SelectNearest, ClickAction::Pin},
      {604, 391, CanvasZone::History, ClickAction::SelectNearest, ClickAction::Pin},
      {605, 100, CanvasZone::Scale, ClickAction::StartDrag, ClickAction::Pin},
      {664, 100, CanvasZone::Scale, ClickAction::StartDrag, ClickAction::Pin},
      {665, 100, CanvasZone::Labels, ClickAction::SelectNearest, ClickAction::SelectNearest},
      {686, 100, CanvasZone::Labels, ClickAction::SelectNearest, ClickAction::SelectNearest},
      {687, 100, CanvasZone::Labels, ClickAction::LabelHit, ClickAction::LabelHit},
      {875, 100, CanvasZone::Labels, ClickAction::LabelHit, ClickAction::LabelHit},
      {876, 100, CanvasZone::Labels, ClickAction::SelectNearest, ClickAction::SelectNearest},
      {890, 100, CanvasZone::Outside, ClickAction::None, ClickAction::None},
      {-1, 100, CanvasZone::Outside, ClickAction::None, ClickAction::None},
      {100, 1, CanvasZone::Outside, ClickAction::None, ClickAction::None},
      {100, 392, CanvasZone::Outside, ClickAction::None, ClickAction::None},
  };
  // Zones are half-open, so 605 is scale and 890 is outside, and rows must lie in 2 to 391. In the
  // label column only 687 to 875 hits a label, the margins select the nearest signal, and Shift
  // pins only in history and scale.
  for (const auto& c : cases) {
    const CanvasZone zone = canvasZone(l, c.x, c.y);
    EXPECT_EQ(zone, c.zone) << c.x << ", " << c.y;
    EXPECT_EQ(leftClickAction(l, zone, c.x, false), c.click) << c.x << ", " << c.y;
    EXPECT_EQ(leftClickAction(l, zone, c.x, true), c.shiftClick) << c.x << ", " << c.y;
  }
}

Channel channelAt(std::uint64_t id, int hz) {
  Channel c;
  c.id = id;
  c.frequency = hz;
  return c;
}

// Here row y shows 100 + (391 - y) * 8 Hz, so 900 Hz is row 291 and 1028 Hz is row 275.
TEST(CanvasPointer, NearestSignalWithinEightRows) {
  const FrequencyView view = clickLayout().view;
  // Rows: 900 Hz at 291, 1028 Hz at 275, 4000 Hz above the view.
  const std::vector<Channel> channels = {channelAt(1, 4000), channelAt(2, 900), channelAt(3, 1028)};
  const struct {
    int y;
    std::optional<std::size_t> index;
  } cases[] = {
      {291, 1}, {299, 1}, {300, std::nullopt}, {283, 1} /* tie: the earlier */,
      {276, 2}, {267, 2}, {266, std::nullopt}, {2, std::nullopt},
  };
  // Eight rows either way still match; 283 is eight from both, and the earlier channel in the list
  // wins.
  for (const auto& c : cases) EXPECT_EQ(nearestChannel(view, channels, c.y), c.index) << c.y;
}

TEST(CanvasPointer, LabelWithinSevenRows) {
  // Only the third value is matched, within seven rows either way: 107 and 93 hit label 3, 110
  // hits label 5, and 108 is eight from 100.
  const std::vector<BandmapLabelPlacement> placements = {{3, 90, 100}, {5, 120, 117}};
  EXPECT_EQ(labelAt(placements, 107), 3U);
  EXPECT_EQ(labelAt(placements, 93), 3U);
  EXPECT_EQ(labelAt(placements, 108), std::nullopt);
  EXPECT_EQ(labelAt(placements, 110), 5U);
  EXPECT_EQ(labelAt(placements, 125), std::nullopt);
}

TEST(CanvasPointer, SecondClickOnTheLiveSelectionDeselects) {
  // The first argument is the clicked channel and the last is the current selection: a second
  // click on a live selection with no pin gives 0; otherwise the result is the clicked channel.
  EXPECT_EQ(clickedSelection(7, false, true, 7), 0U);
  EXPECT_EQ(clickedSelection(7, false, true, 8), 7U);
  EXPECT_EQ(clickedSelection(7, false, false, 7), 7U);
  EXPECT_EQ(clickedSelection(7, true, true, 7), 7U) << "with a pin";
}

TEST(CanvasPointer, HighlightIsThePinsLockedChannelElseTheLiveSelection) {
  FrequencyPin locked;
  locked.decoderId = 9;
  FrequencyPin waiting;  // no decoder channel locked yet
  Channel station;
  station.id = 4;
  const struct {
    const char* label;
    std::optional<FrequencyPin> pin;
    std::optional<Channel> selected;
    bool selectionLive;
    std::uint64_t highlighted;
  } cases[] = {
      {"nothing", std::nullopt, std::nullopt, false, 0},
      {"live selection", std::nullopt, station, true, 4},
      {"ended selection, its id maybe reused", std::nullopt, station, false, 0},
      {"locked pin over a selection", locked, station, true, 9},
      {"pin waiting for a channel", waiting, station, true, 0},
      {"locked pin alone", locked, std::nullopt, false, 9},
  };
  // Any pin wins, giving its decoder id even when that is 0; without a pin the selection counts
  // only while it is live.
  for (const auto& c : cases) {
    EXPECT_EQ(highlightedChannel(c.pin, c.selected, c.selectionLive), c.highlighted) << c.label;
  }
}

TEST(CanvasPointer, JumpMapsTheStripOntoTheCoverage) {
  const FrequencyView view = clickLayout().view;  // 389 rows of 8 Hz: 3112 Hz
  // The jump centres the 3112 Hz view on the coverage point the strip row stands for: row 2 stands
  // for the top 24000 and row 391 for the bottom -24000, so start = point - 1556. Audio's 2900 Hz
  // fits in 3112, so it has no jump.
  EXPECT_EQ(jumpStart(view, iqBand, 2), 24000 - 1556);
  EXPECT_EQ(jumpStart(view, iqBand, 391), -24000 - 1556);
  EXPECT_EQ(jumpStart(view, iqBand, 197), 24000 - 24062 - 1556);  // lround(195 / 389 * 48000)
  EXPECT_EQ(jumpStart(view, audioBand, 100), std::nullopt) << "the coverage fits";
}

TEST(CanvasPointer, PinOnlyInsideTheCoverage) {
  const FrequencyView view{0, 100, 2950, 1};  // row y shows 3049 - y Hz
  // Coverage is half-open for pins: 100 Hz is accepted, while 3000 Hz and 99 Hz are not.
  EXPECT_EQ(pinOffset(view, audioBand, 50), 2999);
  EXPECT_EQ(pinOffset(view, audioBand, 49), std::nullopt) << "the high edge";
  const FrequencyView low{0, 100, 50, 1};  // row 49 shows 100 Hz
  EXPECT_EQ(pinOffset(low, audioBand, 49), 100);
  EXPECT_EQ(pinOffset(low, audioBand, 50), std::nullopt) << "below the low edge";
}

TEST(CanvasPointer, WheelPansThirtyRowsPerNotchAndKeepsHalfNotches) {
  const struct {
    int rotation;
    int delta;
    WheelPan pan;
  } cases[] = {
      {60, 120, {0, 60}},      // half a notch: nothing yet
      {120, 120, {240, 0}},    // the second half: one notch
      {-120, 120, {-240, 0}},  // towards the user: lower frequencies
      {250, 120, {480, 10}},  {-60, 120, {0, -60}}, {120, 0, {0, 120}},
  };
  for (const auto& c : cases) {
    // One notch is 120 units and pans 30 rows of 8 Hz, which is 240 Hz; rotation short of a notch
    // is returned as the remainder, so 250 gives 480 Hz and 10 over. A delta of 0 pans nothing and
    // returns the whole rotation.
    const WheelPan pan = wheelPan(c.rotation, c.delta, 8);
    EXPECT_EQ(pan.hz, c.pan.hz) << c.rotation;
    EXPECT_EQ(pan.remainder, c.pan.remainder) << c.rotation;
  }
}

}  // namespace
}  // namespace kestrune
