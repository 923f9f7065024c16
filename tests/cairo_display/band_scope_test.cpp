// The band scope painter and its hit tests, on image surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cairo_display/band_scope.h"
#include "cairo_display/bandmap_overlay.h"
#include "cairo_image.h"

namespace kestrune {
namespace {

// Pure black, white and green keep the pixel checks exact: markedColumns compares against the
// background 0x000000, and the marker test counts pixels equal to 0x00FF00.
constexpr CanvasColors colors{0x000000, 0xFFFFFF, 0x00FF00};
// Both bands run from lo to hi in hertz. The I/Q one spans zero, so its labels need signs.
constexpr ReceiverBand audioBand{100, 3000, 500};
constexpr ReceiverBand iqBand{-24000, 24000, 5000};

// Every bin at one level puts the trace on a single row, which the trace test predicts from the
// level.
ScopeRow flat(float level) {
  ScopeRow spectrum;
  spectrum.fill(level);
  return spectrum;
}

// Mirrors the painter's geometry: the plot runs from x = 14 to w - 24, and x() maps the visible
// low edge to 14 and the high edge to w - 24. With w = 630 and the whole audio band, x(1550) =
// 1450 * 592 / 2900 + 14 = 310.
struct Chart {
  int w = 630;
  int h = 150;
  ReceiverBand band = audioBand;
  std::optional<ReceiverBand> view;

  // A view is cut to the band. A view of 4000..5000 on the 100..3000 band gives lo 4000 above hi
  // 3000, the empty range that the tiny-chart test expects to draw nothing.
  double lo() const { return view ? std::max(band.lo, view->lo) : band.lo; }
  double hi() const { return view ? std::min(band.hi, view->hi) : band.hi; }
  double x(double hz) const { return (hz - lo()) * (w - 38) / (hi() - lo()) + 14; }
};

std::unique_ptr<CairoImage> paint(const Chart& chart, const ScopeRow& spectrum,
                                  std::optional<int> marker, bool running) {
  // Starting from a filled background lets the pixel comparisons treat any other colour as
  // painted.
  auto image = std::make_unique<CairoImage>(chart.w, chart.h, colors.background);
  paintBandScope(image->cr(), chart.w, chart.h, chart.band, spectrum, marker, running, colors,
                 chart.view);
  return image;
}

// The given labels drawn under the chart as the painter must place them.
std::unique_ptr<CairoImage> labelReference(const Chart& chart,
                                           const std::vector<std::pair<int, std::string>>& labels) {
  auto image = std::make_unique<CairoImage>(chart.w, chart.h, colors.background);
  cairo_t* cr = image->cr();
  cairo_set_font_size(cr, 11);
  cairo_set_source_rgb(cr, 1, 1, 1);
  for (const auto& [hz, text] : labels) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    const double a = extents.x_advance;
    // Each label is centred on its tick, then pushed right to keep 4 pixels from the left edge and
    // left to keep 4 from the right edge. The inner max keeps the right bound at least 4 when the
    // text is wider than the chart. A label at the tick x = 14 whose half advance exceeds 10
    // pixels therefore starts at 4.
    const double left =
        std::min(std::max(chart.x(hz) - a / 2, 4.0), std::max(4.0, chart.w - a - 4));
    // The baseline sits 8 pixels above the bottom, inside the 22 rows that the label check
    // compares.
    cairo_move_to(cr, left, chart.h - 8);
    cairo_show_text(cr, text.c_str());
  }
  return image;
}

// Columns of a row whose pixels differ from the background.
std::vector<int> markedColumns(const CairoImage& image, int y) {
  std::vector<int> columns;
  for (int x = 0; x < image.width(); ++x) {
    // The comparison is exact, so antialiased edge pixels count as marked too.
    if (image.rgb(x, y) != colors.background) columns.push_back(x);
  }
  return columns;
}

}  // namespace

// Spacing follows the pixels per hertz. 592 plot pixels carry ticks every 500 Hz over 2900 Hz and
// every 5000 Hz over 48000 Hz. A 2000 Hz view on 400 pixels keeps 500 Hz. A 150 Hz view on the 62
// pixels of a 100-wide chart steps 200 Hz, which leaves only the 1000 Hz tick inside.
TEST(BandScope, TicksAndLabelsFollowTheBandOrTheView) {
  const struct {
    const char* name;
    Chart chart;
    std::vector<std::pair<int, std::string>> labels;
  } cases[] = {
      {"audio band",
       {630, 150, audioBand, std::nullopt},
       {{500, "500"},
        {1000, "1000"},
        {1500, "1500"},
        {2000, "2000"},
        {2500, "2500"},
        {3000, "3000"}}},
      {"I/Q band",
       {630, 150, iqBand, std::nullopt},
       {{-20000, "-20000"},
        {-15000, "-15000"},
        {-10000, "-10000"},
        {-5000, "-5000"},
        {0, "0"},
        {5000, "+5000"},
        {10000, "+10000"},
        {15000, "+15000"},
        {20000, "+20000"}}},
      {"2000 Hz view on 400 pixels: every 500 Hz",
       {438, 150, audioBand, ReceiverBand{1000, 3000, 0}},
       {{1000, "1000"}, {1500, "1500"}, {2000, "2000"}, {2500, "2500"}, {3000, "3000"}}},
      {"150 Hz view on a 62-pixel plot: 200 Hz apart",
       {100, 60, audioBand, ReceiverBand{1000, 1150, 0}},
       {{1000, "1000"}}},
  };
  for (const auto& c : cases) {
    // A flat zero row, with the scope stopped and no marker, leaves only the grid and labels to
    // check.
    const auto image = paint(c.chart, flat(0), std::nullopt, false);
    const auto reference = labelReference(c.chart, c.labels);
    // Only the bottom 22 rows are compared, where the labels sit.
    EXPECT_TRUE(image->sameAs(*reference, {0, c.chart.h - 22, c.chart.w, 22})) << c.name;

    // A vertical grid line at each tick, between two horizontal ones.
    const std::vector<int> columns = markedColumns(*image, 8 + (c.chart.h - 32) / 8);
    // For h = 150 the probe row is 8 + 118 / 8 = 22. Each marked pixel there must lie within one
    // pixel of some tick, so no stray vertical line may appear.
    for (const int x : columns) {
      bool atTick = false;
      for (const auto& label : c.labels)
        atTick = atTick || std::abs(c.chart.x(label.first) - x) <= 1;
      EXPECT_TRUE(atTick) << c.name << ": column " << x;
    }
    for (const auto& label : c.labels) {
      // An antialiased line at a fractional x marks floor(x) or the column after it, so either one
      // proves the tick is drawn.
      const int x = static_cast<int>(std::floor(c.chart.x(label.first)));
      EXPECT_TRUE(std::find(columns.begin(), columns.end(), x) != columns.end() ||
                  std::find(columns.begin(), columns.end(), x + 1) != columns.end())
          << c.name << ": " << label.second;
    }
  }
}

// The visible range 1000..2000 Hz stretches across the whole plot, so the trace reaches both plot
// edges and must stop there.
TEST(BandScope, TheTraceStaysInsideThePlot) {
  Chart chart;
  chart.view = ReceiverBand{1000, 2000, 0};
  // 0.4 of the 118 rows: the trace runs along rows 78 and 79.
  const auto image = paint(chart, flat(0.4f), std::nullopt, true);
  image->writePng("band_scope_view_trace");
  const auto idle = paint(chart, flat(0.4f), std::nullopt, false);
  // Comparing against the stopped picture cancels the grid and labels, so only the trace differs,
  // and only for x from 14 to w - 25 = 605.
  for (const int y : {78, 79}) {
    for (int x = 0; x < chart.w; ++x) {
      const bool inPlot = x >= 14 && x <= chart.w - 25;
      EXPECT_EQ(image->rgb(x, y) != idle->rgb(x, y), inPlot) << x << "," << y;
    }
  }
  // Far above the plot: cut by the clip, nothing drawn.
  const auto tall = paint(chart, flat(2.0f), std::nullopt, true);
  EXPECT_TRUE(tall->sameAs(*idle, {0, 0, chart.w, chart.h}));
  // A value that is not a number lies on the floor.
  ScopeRow broken = flat(0.4f);
  // The reference picture has bin 200 at zero, and the NaN picture must match it pixel for pixel.
  broken[200] = 0.0f;
  const auto floor = paint(chart, broken, std::nullopt, true);
  broken[200] = std::nanf("");
  EXPECT_TRUE(paint(chart, broken, std::nullopt, true)->sameAs(*floor, {0, 0, chart.w, chart.h}));
}

// The cases cover both band edges, the middle, and one hertz beyond each edge. The count must be
// zero for markers outside the band, so nothing else in a stopped chart may use the exact accent
// colour.
TEST(BandScope, TheMarkerIsDrawnInsideTheVisibleRangeOnly) {
  const Chart chart;
  const struct {
    int marker;
    bool drawn;
  } cases[] = {{3000, true}, {100, true}, {1550, true}, {3001, false}, {99, false}};
  for (const auto& c : cases) {
    const auto image = paint(chart, flat(0.4f), c.marker, false);
    // For this 630-wide chart, x(3000) = 606 and x(100) = 14, the two ends of the plot.
    const int x = static_cast<int>(std::floor(chart.x(c.marker)));
    const int accent =
        image->count({0, 0, chart.w, chart.h}, [](std::uint32_t p) { return p == 0x00FF00; });
    EXPECT_EQ(accent > 0, c.drawn) << c.marker;
    if (c.drawn) {
      // Rows 8 and h - 25 = 125 are the first and last plot rows. The 118 accent pixels counted
      // below must fill exactly that one column.
      EXPECT_EQ(image->rgb(x, 8), 0x00FF00) << c.marker;
      EXPECT_EQ(image->rgb(x, chart.h - 25), 0x00FF00) << c.marker;
      EXPECT_EQ(accent, chart.h - 32) << "one column from y = 8 to h - 24";
    }
  }
}

// The thresholds fall between these cases and the smallest drawn chart. A 44-wide chart has a
// 6-pixel plot and a 39-high one a 7-row plot, while 45 by 40 gives 7 by 8.
TEST(BandScope, DrawsNothingOnATinyChartOrAnEmptyRange) {
  const struct {
    const char* name;
    Chart chart;
  } cases[] = {{"44 wide", {44, 150, audioBand, std::nullopt}},
               {"39 high", {630, 39, audioBand, std::nullopt}},
               {"view outside the band", {630, 150, audioBand, ReceiverBand{4000, 5000, 0}}}};
  for (const auto& c : cases) {
    // No background colour is given, so the image stays empty unless the painter touches it.
    CairoImage image(c.chart.w, c.chart.h);
    paintBandScope(image.cr(), c.chart.w, c.chart.h, c.chart.band, flat(0.5f), 1000, true, colors,
                   c.chart.view);
    EXPECT_EQ(image.covered({0, 0, c.chart.w, c.chart.h}), 0) << c.name;
    // The hit test must agree with the painter and report no frequency where nothing is drawn.
    EXPECT_FALSE(bandScopeFrequencyAt(c.chart.w, c.chart.h, 20, 20, c.chart.band, c.chart.view))
        << c.name;
  }
  // The smallest chart that is drawn.
  CairoImage smallest(45, 40);
  paintBandScope(smallest.cr(), 45, 40, audioBand, flat(0.5f), 1000, true, colors, std::nullopt);
  EXPECT_GT(smallest.covered({0, 0, 45, 40}), 0);
}

// Columns 14..606 and rows 8..126 are inside the plot. At w = 630, x = 300 gives (300 - 14) * 2900
// / 592 + 100 = 1501.01, reported as 1501. The last column x = 606 gives 3000 but reports 2999.
// With the view, 400 pixels carry 2000 Hz, 5 Hz per pixel, so x = 15 is 1005.
TEST(BandScope, FrequencyUnderThePointer) {
  const std::optional<ReceiverBand> none;
  const std::optional<ReceiverBand> view = ReceiverBand{1000, 3000, 0};
  const struct {
    int w, x, y;
    std::optional<ReceiverBand> view;
    std::optional<int> hz;
  } cases[] = {
      {630, 14, 50, none, 100},  {630, 606, 50, none, 2999},  {630, 310, 50, none, 1550},
      {630, 13, 50, none, {}},   {630, 607, 50, none, {}},    {630, 300, 7, none, {}},
      {630, 300, 8, none, 1501}, {630, 300, 126, none, 1501}, {630, 300, 127, none, {}},
      {438, 14, 50, view, 1000}, {438, 214, 50, view, 2000},  {438, 414, 50, view, 2999},
      {438, 15, 50, view, 1005},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bandScopeFrequencyAt(c.w, 150, c.x, c.y, audioBand, c.view), c.hz)
        << c.w << " wide at " << c.x << "," << c.y;
  }
}

// Only horizontal distance decides. The pointer row is 120 throughout, and an id of 0 means no
// channel was hit.
TEST(BandScope, ChannelNearestThePointerWithinEightPixels) {
  // 438 wide with a 2000 Hz view: 5 Hz per pixel from 1000 Hz at x = 14.
  const std::optional<ReceiverBand> view = ReceiverBand{1000, 3000, 0};
  // Places a channel's frequency exactly on pixel px. For example, at(1, 195) is 1000 + 181 * 5 =
  // 1905 Hz.
  const auto at = [](std::uint64_t id, int px) {
    Channel c;
    c.id = id;
    c.frequency = 1000 + (px - 14) * 5;
    return c;
  };
  const struct {
    const char* name;
    std::vector<Channel> channels;
    int x;
    std::uint64_t id;
  } cases[] = {
      {"3 beats 5 pixels", {at(1, 195), at(2, 203)}, 200, 2},
      {"tie goes to the earlier one", {at(1, 197), at(2, 203)}, 200, 1},
      {"8 pixels still hit", {at(1, 208)}, 200, 1},
      {"9 pixels miss", {at(1, 209), at(2, 191)}, 200, 0},
      {"outside the view", {at(1, 5)}, 14, 0},
      {"vertical distance does not count", {at(3, 100)}, 100, 3},
  };
  // A tie at 3 pixels each keeps the channel listed first, and a distance of exactly 8 pixels
  // still hits.
  for (const auto& c : cases) {
    EXPECT_EQ(bandScopeChannelAt(438, 150, c.x, 120, audioBand, c.channels, view), c.id) << c.name;
  }
  Channel top;
  top.id = 9;
  top.frequency = 3000;
  // The band's hi is excluded. A channel at 3000 Hz is not found even with the pointer on the last
  // column, while one at 2999 Hz is.
  EXPECT_EQ(bandScopeChannelAt(630, 150, 606, 60, audioBand, {top}, std::nullopt), 0u)
      << "a channel at the band's upper edge";
  top.frequency = 2999;
  EXPECT_EQ(bandScopeChannelAt(630, 150, 606, 60, audioBand, {top}, std::nullopt), 9u);
  EXPECT_EQ(bandScopeChannelAt(630, 150, 606, 127, audioBand, {top}, std::nullopt), 0u)
      << "below the plot";
}

// The fixed seed makes the noise, and so the written pictures, the same on every run.
TEST(BandScope, Screenshots) {
  const CanvasColors window{0xF4F6F8, 0x1B2730, 0x2F6FD0};
  ScopeRow audio = flat(0.0f);
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(0.08f, 0.2f);
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = noise(random);
  // Each peak gets 0.45 shoulders on both neighbours, so a peak must sit at least one bin away
  // from either end of the row.
  for (const std::size_t peak : {70u, 142u, 150u, 355u}) {
    audio[peak] = 0.85f;
    audio[peak - 1] = audio[peak + 1] = 0.45f;
  }
  {
    CairoImage image(630, 150, window.background);
    // This one shows the audio band with a marker at 905 Hz while running. The next two show an
    // I/Q view of -9000..6000 Hz with a marker at -3000 Hz, and the whole I/Q band stopped.
    paintBandScope(image.cr(), 630, 150, audioBand, audio, 905, true, window, std::nullopt);
    image.writePng("band_scope_audio");
  }
  {
    CairoImage image(630, 150, window.background);
    paintBandScope(image.cr(), 630, 150, iqBand, audio, -3000, true, window,
                   ReceiverBand{-9000, 6000, 0});
    image.writePng("band_scope_iq_view");
  }
  {
    CairoImage image(630, 150, window.background);
    paintBandScope(image.cr(), 630, 150, iqBand, audio, 12000, false, window, std::nullopt);
    image.writePng("band_scope_iq_stopped");
  }
}

}  // namespace kestrune
