// Bandmap label placement: which signals get a label and where its text stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "cairo_display/label_placement.h"

namespace kestrune {
namespace {

// This is the smallest row distance between two placed labels, as the random test asserts.
constexpr int pitch = 17;

// One Hz per row: a channel at f Hz is anchored at row 399 - f whatever the view's bottom.
BandmapLayout layoutOf(int top, int bottom, int labelsLeft = 400, int labelsRight = 600) {
  // The history columns span x 0..300 and the label column defaults to 400..600. Only the view
  // decides rows.
  BandmapLayout layout;
  layout.historyLeft = 0;
  layout.historyRight = 300;
  layout.labelsLeft = labelsLeft;
  layout.labelsRight = labelsRight;
  layout.view = {top, bottom, 400 - bottom, 1};
  return layout;
}

// The frequency 399 - row inverts the layout's mapping, so the channel's anchor lands on `row`.
Channel channel(std::uint64_t id, int row, const wchar_t* text = L"CQ", keyloom_state state = 1) {
  Channel c;
  c.id = id;
  c.frequency = 399 - row;
  c.text = text;
  c.state = state;
  return c;
}

// Rows are collected in the order placeBandmapLabels returns them.
std::vector<int> labelRows(const std::vector<BandmapLabelPlacement>& placed) {
  std::vector<int> rows;
  for (const auto& p : placed) rows.push_back(p.labelY);
  return rows;
}

// These are default options, with no 599 badge.
const BandmapLabelOptions raw{};

}  // namespace

// The usable rows run from top + 7 to bottom - 8, here 7..392. Anchors at rows 2 and 0 are lifted
// to 7, and anchors at 395 and 399 are lowered to 392. A placement's first field is the channel's
// index in the input.
TEST(PlaceBandmapLabels, ASingleLabelStaysAtItsAnchorInsideTheMargins) {
  const struct { int row, labelY; } cases[] = {{200, 200}, {2, 7}, {0, 7}, {395, 392}, {399, 392}};
  for (const auto& c : cases) {
    const auto placed = placeBandmapLabels(layoutOf(0, 400), {channel(1, c.row)}, 0, raw);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0], (BandmapLabelPlacement{0, c.row, c.labelY})) << c.row;
  }
}

TEST(PlaceBandmapLabels, CrowdedLabelsMoveAwayFromTheMiddleOne) {
  // Two labels 5 rows apart and none selected: the lower one (k = 1) keeps its anchor.
  auto placed = placeBandmapLabels(layoutOf(0, 400), {channel(1, 205), channel(2, 200)}, 0, raw);
  ASSERT_EQ(placed.size(), 2u);
  // Placements come in anchor order, so index 1 (row 200) is first. It is moved to 205 - 17 = 188
  // so the pair stays one pitch apart.
  EXPECT_EQ(placed[0], (BandmapLabelPlacement{1, 200, 188}));
  EXPECT_EQ(placed[1], (BandmapLabelPlacement{0, 205, 205}));

  // The selected label keeps its anchor instead.
  placed = placeBandmapLabels(layoutOf(0, 400), {channel(1, 205), channel(2, 200)}, 2, raw);
  // Selected id 2 keeps row 200, and the other label is pushed to 200 + 17 = 217.
  EXPECT_EQ(labelRows(placed), (std::vector<int>{200, 217}));

  // Against the top margin the stack is pushed down.
  placed =
      placeBandmapLabels(layoutOf(0, 400), {channel(1, 1), channel(2, 3), channel(3, 5)}, 0, raw);
  // A stack of three labels starts at the top margin, row 7, and steps by the pitch: 7, 24, 41.
  EXPECT_EQ(labelRows(placed), (std::vector<int>{7, 24, 41}));
}

// Id 4 sits at row 500, beyond the 0..400 view, so it gets no place even though it is selected.
// The three in view spread one pitch apart around the middle anchor: 186, 203, 220.
TEST(PlaceBandmapLabels, ASelectedChannelOutsideTheViewTakesNoPlace) {
  const std::vector<Channel> channels = {channel(1, 200), channel(2, 203), channel(3, 206),
                                         channel(4, 500)};
  const auto placed = placeBandmapLabels(layoutOf(0, 400), channels, 4, raw);
  EXPECT_EQ(labelRows(placed), (std::vector<int>{186, 203, 220}));
}

// Capacity is (167 - 7) / 17 + 1 = 10 labels for 30 candidates. Selected id 120 is index 20. The
// indexes with i % 6 == 5 get state 2 (5, 17, 29) or 4 (11, 23). That is six winners, and the
// remaining four slots go to indexes 0..3.
TEST(PlaceBandmapLabels, WithTooManyCandidatesSelectedAndDecodingSignalsWin) {
  // Rows 7..167: room for ten labels.
  std::vector<Channel> channels;
  for (int i = 0; i < 30; ++i) {
    const bool decoding = i % 6 == 5;  // 5, 11, 17, 23, 29
    channels.push_back(channel(static_cast<std::uint64_t>(100 + i), 5 * i + 10, L"TEST",
                               decoding ? (i % 12 == 5 ? 2 : 4) : 1));
  }
  const auto placed = placeBandmapLabels(layoutOf(0, 175), channels, 120, raw);
  std::set<std::uint64_t> kept;
  for (const auto& p : placed) kept.insert(p.index);
  EXPECT_EQ(kept, (std::set<std::uint64_t>{20, 5, 11, 17, 23, 29, 0, 1, 2, 3}));
  // Even after choosing by priority, the output is sorted by strictly rising anchor.
  for (std::size_t j = 1; j < placed.size(); ++j) {
    EXPECT_LT(placed[j - 1].anchorY, placed[j].anchorY);
  }
}

// The blank channel is shown only while selected. The heard report is shown only with show599. The
// QRL text alone is enough for a label.
TEST(PlaceBandmapLabels, AChannelWithoutCaptionNeedsSelectionOrABadge) {
  Channel blank = channel(7, 100, L"");
  Channel report = channel(8, 200, L"");
  report.reportHeard = true;
  Channel qrl = channel(9, 300, L"");
  qrl.qrl = L"QRL?";
  const std::vector<Channel> channels = {blank, report, qrl};
  BandmapLabelOptions badge;
  badge.show599 = true;
  const struct {
    const char* label;
    std::uint64_t selected;
    BandmapLabelOptions options;
    std::vector<std::uint64_t> indexes;
  } cases[] = {
      {"none selected, no badge", 0, raw, {2}},
      {"blank one selected", 7, raw, {0, 2}},
      {"badges shown", 0, badge, {1, 2}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint64_t> indexes;
    for (const auto& p : placeBandmapLabels(layoutOf(0, 400), channels, c.selected, c.options)) {
      indexes.push_back(p.index);
    }
    EXPECT_EQ(indexes, c.indexes) << c.label;
  }
}

// Each channel has a caption only in the field one mode reads, so exactly one label is placed per
// mode.
TEST(PlaceBandmapLabels, TheCaptionFollowsTheLabelMode) {
  Channel verified = channel(1, 100, L"");
  verified.verifiedCalls = L"DL1ABC";
  Channel recent = channel(2, 200, L"");
  recent.recentCalls = L"G4XYZ";
  Channel text = channel(3, 300, L"CQ CQ");
  const std::vector<Channel> channels = {verified, recent, text};
  const struct {
    BandmapLabelMode mode;
    std::uint64_t index;
  } cases[] = {{BandmapLabelMode::VerifiedCalls, 0},
               {BandmapLabelMode::AllCalls, 1},
               {BandmapLabelMode::RawText, 2}};
  for (const auto& c : cases) {
    BandmapLabelOptions options;
    options.mode = c.mode;
    const auto placed = placeBandmapLabels(layoutOf(0, 400), channels, 0, options);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].index, c.index);
  }
}

TEST(PlaceBandmapLabels, NoLabelsWithoutRoom) {
  const std::vector<Channel> one = {channel(1, 5)};
  // Vertically, 14 rows give margins 7..6, which leaves no room, while 15 rows give 7..7, room for
  // one label.
  EXPECT_TRUE(placeBandmapLabels(layoutOf(0, 14), one, 0, raw).empty()) << "14 rows";
  EXPECT_EQ(placeBandmapLabels(layoutOf(0, 15), one, 0, raw).size(), 1u) << "15 rows";
  // The label column needs a width of at least 37 to hold a label.
  EXPECT_TRUE(placeBandmapLabels(layoutOf(0, 400, 400, 436), {channel(1, 100)}, 0, raw).empty())
      << "36 units";
  EXPECT_EQ(placeBandmapLabels(layoutOf(0, 400, 400, 437), {channel(1, 100)}, 0, raw).size(), 1u)
      << "37 units";
  EXPECT_TRUE(placeBandmapLabels(layoutOf(0, 400), {}, 0, raw).empty());
}

// Random channel lists on random views: every label lies inside the usable rows, labels are at
// least 17 rows apart and keep the order of their anchors, and as many as fit are placed.
TEST(PlaceBandmapLabels, HoldsItsRulesForRandomInputs) {
  // The fixed seed makes every failing run reproducible by its number.
  std::mt19937 random(20261213);
  const auto uniform = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  for (int run = 0; run < 3000; ++run) {
    const int top = uniform(0, 50);
    // bottom may equal top, which tests a view with no rows at all.
    const int bottom = top + uniform(0, 500);
    BandmapLayout layout = layoutOf(top, bottom);
    layout.view.startHz = uniform(-2000, 2000);
    layout.view.hzPerPixel = uniform(1, 40);
    const int spanHz = (bottom - top) * layout.view.hzPerPixel;
    std::vector<Channel> channels(static_cast<std::size_t>(uniform(0, 60)));
    for (std::size_t i = 0; i < channels.size(); ++i) {
      Channel& c = channels[i];
      c.id = i + 1;
      // Frequencies reach a quarter span beyond each end of the view, so some channels fall
      // outside it.
      c.frequency = layout.view.startHz + uniform(-spanHz / 4, spanHz + spanHz / 4);
      c.text = uniform(0, 2) ? L"CQ" : L"";
      c.qrl = uniform(0, 5) ? L"" : L"QRL";
      c.state = uniform(0, 4);
      c.reportHeard = uniform(0, 1);
    }
    // Ids run 1..channels.size(), so a draw of 0 or above the count selects nothing.
    const std::uint64_t selected = static_cast<std::uint64_t>(uniform(0, 70));
    BandmapLabelOptions options;
    options.show599 = uniform(0, 1);
    const auto placed = placeBandmapLabels(layout, channels, selected, options);

    const int lo = top + 7;
    const int hi = bottom - 8;
    std::size_t candidates = 0;
    bool selectedCandidate = false;
    // This recomputes the candidate rule on its own: the anchor must lie in [top, bottom) and the
    // channel must be selected, badged, or carry text or QRL.
    for (const Channel& c : channels) {
      const int y = layout.view.yAt(c.frequency);
      const bool wanted = c.id == selected || (options.show599 && c.reportHeard) ||
                          !c.text.empty() || !c.qrl.empty();
      if (y >= top && y < bottom && wanted) {
        ++candidates;
        selectedCandidate = selectedCandidate || c.id == selected;
      }
    }
    // Example: top 0 and bottom 175 give lo 7, hi 167 and a capacity of 10. Inverted margins give
    // 0.
    const std::size_t capacity = lo > hi ? 0 : static_cast<std::size_t>((hi - lo) / pitch + 1);
    ASSERT_EQ(placed.size(), std::min(candidates, capacity)) << "run " << run;
    std::set<std::uint64_t> seen;
    for (std::size_t j = 0; j < placed.size(); ++j) {
      const BandmapLabelPlacement& p = placed[j];
      ASSERT_LT(p.index, channels.size());
      // Each channel index may be placed only once.
      ASSERT_TRUE(seen.insert(p.index).second);
      ASSERT_EQ(p.anchorY, layout.view.yAt(channels[p.index].frequency));
      ASSERT_GE(p.labelY, lo) << "run " << run;
      ASSERT_LE(p.labelY, hi) << "run " << run;
      if (j > 0) {
        ASSERT_GE(p.labelY - placed[j - 1].labelY, pitch) << "run " << run;
        ASSERT_GE(p.anchorY, placed[j - 1].anchorY) << "run " << run;
      }
    }
    // A selected channel in view must be placed whenever at least one label fits.
    if (selectedCandidate && capacity > 0) {
      ASSERT_TRUE(std::any_of(placed.begin(), placed.end(),
                              [&](const auto& p) { return channels[p.index].id == selected; }))
          << "run " << run;
    }
  }
}

}  // namespace kestrune
