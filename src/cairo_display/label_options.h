// The bandmap label options as the main window's label menu and radio frequency model give
// them: a pure function of a snapshot, so that the overlay, the channel merge and the mouse
// handling all see the same options.
#pragma once

#include <optional>
#include <utility>

#include "app_info/radio_frame.h"
#include "cairo_display/bandmap_label_options.h"
#include "settings/app_settings.h"

namespace kestrune {

// The label menu's choices.
struct BandmapLabelChoice {
  BandmapLabelMode labelMode = BandmapLabelMode::VerifiedCalls;
  bool filterLabels = true;  // off: every label shows raw text
  bool show599 = false;
};

// What the radio frequency model says now: the main window fills it from radioFrame(),
// receiverCoverage(), decoderRange() and pinnedOffset(). The frame's origin is also the dial at
// which the CW segment is looked up: in every receiver mode the two are the same frequency.
struct BandmapFrequencyFrame {
  RadioFrame radio;
  ReceiverBand coverage;                            // offsets the receiver covers
  std::optional<std::pair<int, int>> decoderRange;  // the decoder's range; empty = no decoder
  std::optional<int> pinnedOffset;  // the pin's offset inside the coverage; empty = none
};

BandmapLabelOptions labelOptions(const BandmapLabelChoice& choice,
                                 const BandmapFrequencyFrame& frame, const AppSettings& settings);

}  // namespace kestrune
