// The geometry of the waterfall canvas: the vertical frequency axis and where the history, the
// ruler and the label column stand, in window units.
#pragma once

#include <optional>

#include "app_info/radio_frequency_limits.h"
#include "settings/app_settings.h"

namespace kestrune {

// Pixel rows `top` up to (not including) `bottom`; row bottom - 1 shows offset `startHz` and
// each row up adds `hzPerPixel` Hz (1..10000).
struct FrequencyView {
  int top = 26;
  int bottom = 26;
  int startHz = 200;
  int hzPerPixel = 8;

  // The pixel row of an offset in Hz.
  int yAt(int hz) const;
  // The offset in Hz shown by a pixel row.
  int hzAt(int y) const;
  // Moves `startHz` so that the view stays inside `band`, centred on `centreHz` when given. A
  // band narrower than the view is shown from its low edge.
  void fitToBand(ReceiverBand band, std::optional<int> centreHz);

  bool operator==(const FrequencyView&) const = default;
};

// History from historyLeft to historyRight, ruler from historyRight to labelsLeft, label column
// from labelsLeft to labelsRight.
struct BandmapLayout {
  int historyLeft = 10;
  int historyRight = 10;
  int labelsLeft = 10;
  int labelsRight = 10;
  FrequencyView view;
  RadioHz origin = 0;  // radio frequency in Hz of offset 0; 0 = the view shows plain offsets

  bool operator==(const BandmapLayout&) const = default;
};

}  // namespace kestrune
