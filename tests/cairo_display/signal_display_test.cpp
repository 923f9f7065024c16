// The waterfall history: palette, ring, projection of columns onto pixel rows, range tracking
// and the frequency view's arithmetic.
#include <gtest/gtest.h>

#include <vector>

#include "cairo_display/signal_display.h"

namespace kestrune {
namespace {

constexpr Rgba rgba(std::uint32_t c) {
  return {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
          static_cast<std::uint8_t>(c), 255};
}

constexpr Rgba empty = rgba(0x03212D);

// One row of `count` levels from bin `first`, every level `level` unless set otherwise.
struct Row {
  WaterfallBins bins;
  std::vector<std::uint8_t> levels;

  Row(int first, int count, double binHz, std::uint8_t level = 0)
      : bins{first, count, binHz}, levels(static_cast<std::size_t>(count), level) {}
  Row& set(int bin, std::uint8_t level) {
    levels[static_cast<std::size_t>(bin - bins.firstBin)] = level;
    return *this;
  }
};

SignalDisplay configured() {
  SignalDisplay display;
  display.configure(WaterfallSettings{});
  return display;
}

Rgba pixel(const SignalDisplay& display, int row, int slot) {
  return display.pixels()[static_cast<std::size_t>(row) * SignalDisplay::historyColumns +
                          static_cast<std::size_t>(slot)];
}

// The pixel row whose level is the largest in a ring slot.
int brightestRow(const SignalDisplay& display, int slot) {
  const int rows = display.projection()->rows;
  int best = 0;
  for (int i = 1; i < rows; ++i) {
    const Rgba p = pixel(display, i, slot);
    const Rgba b = pixel(display, best, slot);
    if (p.r + p.g + p.b > b.r + b.g + b.b) best = i;
  }
  return best;
}

}  // namespace

TEST(SignalDisplayPalette, EndsOnTheScaleStopsAtNeutralSettings) {
  const SignalDisplay display = configured();
  EXPECT_EQ(display.palette()[0], rgba(0x03212D));
  EXPECT_EQ(display.palette()[255], rgba(0xFFCF21));
  // 128 / 255 lies 1.6 % of the way from the fifth stop (#00E5FA) to the sixth (#00F69B).
  EXPECT_EQ(display.palette()[128], rgba(0x00E5F9));

  SignalDisplay cyan;
  cyan.configure(WaterfallSettings{50, 50, 50, false});
  EXPECT_EQ(cyan.palette()[255], rgba(0x3AFBFF));
  EXPECT_EQ(cyan.palette()[0], rgba(0x03212D));
}

TEST(SignalDisplayPalette, EntryZeroIsTheEmptyColourForEverySetting) {
  const WaterfallSettings settings[] = {
      {0, 0, 0, true}, {100, 100, 100, true}, {100, 0, 50, false}, {0, 100, 0, false}};
  for (const WaterfallSettings& s : settings) {
    SignalDisplay display;
    display.configure(s);
    EXPECT_EQ(display.palette()[0], empty);
    for (const Rgba& entry : display.palette()) EXPECT_EQ(entry.a, 255);
  }
  // Full brightness lifts the upper half of the levels to the last stop; full contrast sinks
  // the lowest levels to the first.
  SignalDisplay bright;
  bright.configure({100, 50, 50, true});
  EXPECT_EQ(bright.palette()[190], rgba(0xFFCF21));
  SignalDisplay steep;
  steep.configure({50, 100, 50, true});
  EXPECT_EQ(steep.palette()[1], rgba(0x03212D));
  EXPECT_EQ(steep.palette()[254], rgba(0xFFCF21));
}

TEST(SignalDisplayPalette, ReconfiguringRebuildsTheWholePicture) {
  SignalDisplay display = configured();
  const FrequencyView view{0, 10, 0, 10};
  display.append({0, 10, 10.0}, std::vector<std::uint8_t>(10, 255), 0);
  display.project(view, {0, 100, 50}, 10, 0);
  const std::uint64_t built = display.rebuilds();
  display.project(view, {0, 100, 50}, 10, 0);
  EXPECT_EQ(display.rebuilds(), built) << "an unchanged view is not redrawn";
  EXPECT_EQ(pixel(display, 5, 0), rgba(0xFFCF21));

  display.configure({50, 50, 50, false});
  display.project(view, {0, 100, 50}, 10, 0);
  EXPECT_EQ(display.rebuilds(), built + 1);
  EXPECT_EQ(pixel(display, 5, 0), rgba(0x3AFBFF));
}

TEST(SignalDisplayHistory, ProjectsAnEmptyHistoryAsTheEmptyColour) {
  SignalDisplay display = configured();
  display.project({0, 300, 100, 10}, {100, 3000, 500}, 300, 0);
  ASSERT_EQ(display.pixels().size(), 300u * 1024u);
  for (const Rgba& p : display.pixels()) ASSERT_EQ(p, empty);
}

TEST(SignalDisplayHistory, TheColumnAfterTheLastOverwritesSlotZero) {
  SignalDisplay display = configured();
  display.project({0, 10, 0, 10}, {0, 100, 50}, 10, 0);
  for (int n = 0; n < 1024; ++n) display.append({0, 10, 10.0}, std::vector<std::uint8_t>(10), 0);
  EXPECT_EQ(display.count(), 1024);
  EXPECT_EQ(display.writeIndex(), 0);
  EXPECT_EQ(display.historySpans(0, 2000), (HistorySpans{976, 0, 1024, 2000, 0, 0}));

  display.append({0, 10, 10.0}, std::vector<std::uint8_t>(10, 255), 0);
  EXPECT_EQ(display.count(), 1024);
  EXPECT_EQ(display.writeIndex(), 1);
  EXPECT_EQ(display.appended(), 1025u);
  EXPECT_EQ(display.column(0).levels, std::vector<std::uint8_t>(10, 255));
  EXPECT_EQ(pixel(display, 5, 0), rgba(0xFFCF21)) << "drawn as it arrives";
  EXPECT_EQ(pixel(display, 5, 1), empty);
  // The older stretch is slots 1..1023 from the left, then slot 0 ends at the right edge.
  EXPECT_EQ(display.historySpans(0, 2000), (HistorySpans{976, 1, 1023, 1999, 0, 1}));
}

TEST(SignalDisplayHistory, SpansShowOnlyTheHeldColumnsAtTheRightEdge) {
  SignalDisplay display = configured();
  display.append({0, 4, 10.0}, std::vector<std::uint8_t>(4 * 300), 0);  // 300 rows at once
  EXPECT_EQ(display.count(), 300);
  const struct {
    int left, right;
    HistorySpans spans;
  } cases[] = {
      {0, 1000, {700, 1024, 0, 700, 0, 300}},
      {0, 100, {0, 1024, 0, 0, 200, 100}},
      {50, 40, {40, 1024, 0, 40, 300, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display.historySpans(c.left, c.right), c.spans) << c.left << ".." << c.right;
  }
}

TEST(SignalDisplayHistory, AColumnOfAnotherOriginLandsOnTheSameRadioFrequencyRow) {
  SignalDisplay display = configured();
  const RadioHz origin = 14'000'000;
  // Slot 0 was taken at the view's origin: 500 Hz is 14,000,500 Hz. Slot 1 was taken 200 Hz
  // higher, where the same signal sat at 300 Hz.
  display.append({0, 200, 10.0}, Row(0, 200, 10.0).set(50, 255).levels, origin);
  display.append({0, 200, 10.0}, Row(0, 200, 10.0).set(30, 255).levels, origin + 200);
  const FrequencyView view{0, 100, 0, 10};
  display.project(view, {-24000, 24000, 5000}, 100, origin);
  EXPECT_EQ(brightestRow(display, 0), view.yAt(500));
  EXPECT_EQ(brightestRow(display, 1), view.yAt(500));
  EXPECT_EQ(pixel(display, view.yAt(500), 1), rgba(0xFFCF21));
  EXPECT_EQ(pixel(display, view.yAt(300), 1), empty);
}

TEST(SignalDisplayHistory, RowsOutsideTheBandOrTheColumnsBinsAreEmpty) {
  SignalDisplay display = configured();
  display.append({0, 401, 10.0}, std::vector<std::uint8_t>(401, 255), 0);    // 0..4000 Hz
  display.append({100, 101, 10.0}, std::vector<std::uint8_t>(101, 255), 0);  // 1000..2000 Hz
  const FrequencyView view{0, 400, 0, 10};  // 0 Hz at the bottom row, 3990 Hz at the top
  display.project(view, {100, 3000, 500}, 400, 0);
  const struct {
    int hz;
    Rgba full, narrow;
  } rows[] = {
      {50, empty, empty},
      {3500, empty, empty},
      {200, rgba(0xFFCF21), empty},
      {1500, rgba(0xFFCF21), rgba(0xFFCF21)},
      {2500, rgba(0xFFCF21), empty},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(pixel(display, view.yAt(r.hz), 0), r.full) << r.hz << " Hz";
    EXPECT_EQ(pixel(display, view.yAt(r.hz), 1), r.narrow) << r.hz << " Hz";
  }
}

TEST(SignalDisplayHistory, ARowCoveringABinOrMoreShowsTheLargestLevel) {
  SignalDisplay display = configured();
  // Bin 10 (100 Hz) is empty and bin 11 (110 Hz) strong.
  display.append({0, 40, 10.0}, Row(0, 40, 10.0).set(11, 200).set(20, 255).levels, 0);

  // One bin per row with row centres at 105, 115, ... Hz: each row takes the one bin starting
  // inside it, so the row at 105 Hz stays empty where interpolation would show half of bin 11.
  display.project({0, 30, 105, 10}, {0, 400, 50}, 30, 0);
  const FrequencyView exact{0, 30, 105, 10};
  EXPECT_EQ(pixel(display, exact.yAt(105), 0), empty);
  EXPECT_EQ(pixel(display, exact.yAt(115), 0), display.palette()[200]);

  // Four bins per row: the rows holding bin 20 and bin 11 show them whole.
  display.project({0, 10, 0, 40}, {0, 400, 50}, 10, 0);
  const FrequencyView wide{0, 10, 0, 40};
  EXPECT_EQ(pixel(display, wide.yAt(200), 0), display.palette()[255]);
  EXPECT_EQ(pixel(display, wide.yAt(120), 0), display.palette()[200]);
  EXPECT_EQ(pixel(display, wide.yAt(40), 0), empty);
}

TEST(SignalDisplayHistory, RowsFinerThanABinInterpolate) {
  SignalDisplay display = configured();
  display.append({0, 40, 10.0}, Row(0, 40, 10.0).set(10, 100).set(11, 200).levels, 0);
  // Two device rows per view row: 5 Hz rows whose centres fall between bin centres.
  display.project({0, 30, 100, 10}, {0, 400, 50}, 60, 0);
  const SignalDisplay::Projection& p = *display.projection();
  EXPECT_DOUBLE_EQ(p.rowHz, 5.0);
  // Row centres run down from firstRowHz in 5 Hz steps: 102.5 Hz is a quarter of the way from
  // bin 10 to bin 11, 107.5 Hz three quarters.
  const struct {
    double hz;
    int level;
  } rows[] = {{102.5, 125}, {107.5, 175}};
  for (const auto& r : rows) {
    const int row = static_cast<int>((p.firstRowHz - r.hz) / p.rowHz);
    ASSERT_DOUBLE_EQ(p.firstRowHz - row * p.rowHz, r.hz);
    EXPECT_EQ(pixel(display, row, 0), display.palette()[static_cast<std::size_t>(r.level)]) << r.hz;
  }
}

TEST(SignalDisplayRange, ClearsWhenTheAbsoluteRangeJumps) {
  const struct {
    const char* label;
    WaterfallRange first;
    RadioHz firstOrigin;
    WaterfallRange next;
    RadioHz nextOrigin;
    bool clears;
  } cases[] = {
      {"zoom inside", {100, 3000}, 0, {500, 1500}, 0, false},
      {"overlapping retune", {-24000, 24000}, 7'000'000, {-24000, 24000}, 7'010'000, false},
      {"touching at the high edge", {100, 3000}, 0, {3000, 4000}, 0, true},
      {"touching at the low edge", {1000, 2000}, 0, {0, 1000}, 0, true},
      {"far retune", {-24000, 24000}, 7'000'000, {-24000, 24000}, 14'000'000, true},
      {"origin appears", {100, 3000}, 0, {100, 3000}, 1, true},
      {"origin vanishes", {100, 3000}, 14'000'000, {14'000'100, 14'003'000}, 0, true},
      {"empty range", {100, 3000}, 0, {500, 500}, 0, true},
  };
  for (const auto& c : cases) {
    SignalDisplay display = configured();
    display.project({0, 20, 0, 200}, {0, 4000, 500}, 20, 0);
    display.setRange(c.first, c.firstOrigin);
    display.append({0, 10, 10.0}, std::vector<std::uint8_t>(20, 200), 0);
    const std::uint64_t rebuilds = display.rebuilds();
    display.setRange(c.next, c.nextOrigin);
    EXPECT_EQ(display.count(), c.clears ? 0 : 2) << c.label;
    EXPECT_EQ(display.appended(), c.clears ? 0u : 2u) << c.label;
    EXPECT_EQ(display.rebuilds(), rebuilds + (c.clears ? 1 : 0)) << c.label;
    if (c.clears) {
      for (const Rgba& p : display.pixels()) ASSERT_EQ(p, empty) << c.label;
    }
  }
}

TEST(SignalDisplayRange, AnEmptyRangeIsForgottenSoTheNextOneStartsAfresh) {
  SignalDisplay display = configured();
  display.setRange({100, 3000}, 0);
  display.setRange({500, 500}, 0);  // clears and forgets
  display.append({0, 10, 10.0}, std::vector<std::uint8_t>(10), 0);
  display.setRange({5000, 6000}, 0);  // nothing to compare with: kept
  EXPECT_EQ(display.count(), 1);
}

TEST(FrequencyView, MapsOffsetsAndRows) {
  const FrequencyView view{10, 410, 100, 8};
  const struct {
    int hz, y;
  } rows[] = {{100, 409}, {108, 408}, {104, 408}, {103, 409}, {96, 410}, {3292, 10}};
  for (const auto& r : rows) EXPECT_EQ(view.yAt(r.hz), r.y) << r.hz;
  const FrequencyView iq{0, 100, -400, 8};
  EXPECT_EQ(iq.yAt(-404), 100) << "halves are taken away from zero";
  EXPECT_EQ(iq.yAt(-396), 98);
  EXPECT_EQ(view.hzAt(409), 100);
  EXPECT_EQ(view.hzAt(10), 3292);
  EXPECT_EQ(view.hzAt(420), 12);
}

TEST(FrequencyView, FitsInsideTheBand) {
  const struct {
    const char* label;
    FrequencyView view;
    ReceiverBand band;
    std::optional<int> centre;
    int startHz;
  } cases[] = {
      {"centred", {0, 101, 0, 10}, {-24000, 24000, 5000}, 1000, 500},
      {"centre near the top edge", {0, 101, 0, 10}, {-24000, 24000, 5000}, 23800, 23000},
      {"centre near the low edge", {0, 101, 0, 10}, {-24000, 24000, 5000}, -23900, -24000},
      {"no centre keeps the start", {0, 101, 700, 10}, {100, 3000, 500}, std::nullopt, 700},
      {"start above the band's top", {0, 101, 2500, 10}, {100, 3000, 500}, std::nullopt, 2000},
      {"band narrower than the view", {0, 401, 900, 8}, {100, 3000, 500}, 1500, 100},
  };
  for (const auto& c : cases) {
    FrequencyView view = c.view;
    view.fitToBand(c.band, c.centre);
    EXPECT_EQ(view.startHz, c.startHz) << c.label;
  }
}

}  // namespace kestrune
