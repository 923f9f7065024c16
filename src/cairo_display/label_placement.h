// Which decoded signals get a label in the bandmap's label column, and at which row: labels stay
// 17 rows apart, crowded ones are pushed apart (a leader line joins them to their signal), and
// when rows run short the selected signal and the signals being decoded win.
#pragma once

#include <cstdint>
#include <vector>

#include "cairo_display/bandmap_label_options.h"
#include "cairo_display/bandmap_layout.h"
#include "receiver_records/channel.h"

namespace kestrune {

struct BandmapLabelPlacement {
  std::uint64_t index = 0;  // position of the channel in the channel list
  int anchorY = 0;          // pixel row of the channel's frequency
  int labelY = 0;           // row of the label's centre line

  bool operator==(const BandmapLabelPlacement&) const = default;
};

// Rows between two label centre lines.
inline constexpr int bandmapLabelPitch = 17;

// The labels from the top of the column to the bottom; `selectedId` 0 = none.
std::vector<BandmapLabelPlacement> placeBandmapLabels(const BandmapLayout& layout,
                                                      const std::vector<Channel>& channels,
                                                      std::uint64_t selectedId,
                                                      const BandmapLabelOptions& options);

}  // namespace kestrune
