/*
 * Picks which channels get a label in the bandmap's label column and gives each a row. A channel
 * whose frequency lies on the view becomes a candidate if it is selected, has a heard report while
 * 599s are shown, or has a non-empty caption. When more candidates exist than the column has rows,
 * the selected channel wins first and decoding channels second. The survivors are sorted by anchor
 * row and spread out from one pivot label, so neighbours stay a pitch apart inside the margins.
 */
#include "cairo_display/label_placement.h"

#include <algorithm>

#include "cairo_display/bandmap_overlay.h"

namespace kestrune {
namespace {

// Rows kept free above the first and below the last label centre line.
constexpr int topMargin = 7;
constexpr int bottomMargin = 8;
// The label column must leave room for a dot and some text.
constexpr int textInset = 22;
constexpr int rightInset = 14;

bool decoding(keyloom_state state) { return state == 2 || state == 4; }

bool wantsLabel(const Channel& channel, std::uint64_t selectedId,
                const BandmapLabelOptions& options) {
  return channel.id == selectedId || (options.show599 && channel.reportHeard) ||
         !bandmapCaption(channel, options.mode).empty();
}

}  // namespace

std::vector<BandmapLabelPlacement> placeBandmapLabels(const BandmapLayout& layout,
                                                      const std::vector<Channel>& channels,
                                                      std::uint64_t selectedId,
                                                      const BandmapLabelOptions& options) {
  const FrequencyView& view = layout.view;
  const int lo = view.top + topMargin;
  const int hi = view.bottom - bottomMargin;
  // No room: the margins overlap or the column leaves no width for a dot and text, so nothing is
  // labelled.
  if (lo > hi || layout.labelsLeft + textInset >= layout.labelsRight - rightInset) return {};

  std::vector<BandmapLabelPlacement> placed;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const int y = view.yAt(channels[i].frequency);
    // A channel off the visible rows gets no label, even when it is selected.
    if (y < view.top || y >= view.bottom) continue;
    if (wantsLabel(channels[i], selectedId, options)) placed.push_back({i, y, y});
  }
  if (placed.empty()) return placed;

  const auto isSelected = [&](const BandmapLabelPlacement& p) {
    return selectedId != 0 && channels[p.index].id == selectedId;
  };
  // Rows at pitch steps from lo to hi inclusive; e.g. lo 7 and hi 92 give 85 / 17 + 1 = 6 labels.
  const std::size_t capacity = static_cast<std::size_t>((hi - lo) / bandmapLabelPitch + 1);
  if (placed.size() > capacity) {
    const auto rank = [&](const BandmapLabelPlacement& p) {
      // Rank 2 for the selected channel, 1 for states 2 and 4 (the decoding ones), else 0; the
      // stable sort keeps channel order within a rank before the cut.
      return isSelected(p) ? 2 : decoding(channels[p.index].state) ? 1 : 0;
    };
    std::stable_sort(placed.begin(), placed.end(),
                     [&](const auto& a, const auto& b) { return rank(a) > rank(b); });
    placed.resize(capacity);
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.anchorY < b.anchorY; });

  const int n = static_cast<int>(placed.size());
  const auto selected = std::find_if(placed.begin(), placed.end(), isSelected);
  // The pivot is the selected label, else the middle one; it is placed first and the rest are
  // pushed away from it, so it stays as close to its signal as the others allow.
  const int k = selected != placed.end() ? static_cast<int>(selected - placed.begin()) : n / 2;
  const auto at = [&](int j) -> BandmapLabelPlacement& {
    return placed[static_cast<std::size_t>(j)];
  };
  const auto lowest = [&](int j) { return hi - bandmapLabelPitch * (n - 1 - j); };
  // The bounds leave k pitches above the pivot and n - 1 - k below, so every other label still
  // fits; e.g. n 3, k 1, lo 7, hi 92 gives 24..75.
  at(k).labelY = std::clamp(at(k).anchorY, lo + bandmapLabelPitch * k, lowest(k));
  // Going up, each label sits at least one pitch above its lower neighbour and no higher than its
  // own top slot; going down mirrors this.
  for (int j = k - 1; j >= 0; --j) {
    at(j).labelY =
        std::clamp(at(j).anchorY, lo + bandmapLabelPitch * j, at(j + 1).labelY - bandmapLabelPitch);
  }
  for (int j = k + 1; j < n; ++j) {
    at(j).labelY = std::clamp(at(j).anchorY, at(j - 1).labelY + bandmapLabelPitch, lowest(j));
  }
  return placed;
}

}  // namespace kestrune
