// The waterfall view's arithmetic and the canvas's pointer zones: where history, ruler and labels
// stand, which stretch of the band the rows show, what the ruler caption says, and what a click,
// drag or wheel turn does. Pure functions of a snapshot of the main window's state.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <wx/string.h>

#include "app_info/radio_frequency_limits.h"
#include "cairo_display/bandmap_layout.h"
#include "cairo_display/label_placement.h"
#include "main_logic/selection_pin.h"
#include "receiver_records/channel.h"
#include "receiver_records/waterfall_bins.h"
#include "settings/app_settings.h"

namespace kestrune {

// What the view update reads besides its own state.
struct ViewInputs {
  int width = 0;  // canvas client size
  int height = 0;
  ReceiverBand coverage;    // receiverCoverage()
  ReceiverBand filterBand;  // the coverage narrowed to the audio filter
  bool audio = true;        // an audio mode: offsets are audio Hz, no radio scale
  RadioHz rfOrigin = 0;
  int pitch = 0;
  int filterBandwidth = 0;
  bool showBandmap = true;
  bool showSpectrogram = true;
  int bandmapMinWidth = 155;
  int hzPerPixel = 8;              // the user's zoom
  std::optional<int> followedPin;  // the pinned offset while Follow VFO has a pin
};

// The view's own state, carried from update to update.
struct ViewState {
  BandmapLayout layout{10, 10, 10, 10, FrequencyView{26, 26, 200, 8}, 0};
  ReceiverBand layoutBand = audioReceiverBand;
  bool viewPlaced = false;
  std::optional<int> layoutPin;
};

struct ViewUpdate {
  ViewState state;
  int labelWidth = 0;  // width of the label column and the bandmap header's minimum
  // The range the receiver makes rows for and the history keeps; empty when there is no
  // history area or no rows (the receiver then gets {0, 0}).
  std::optional<WaterfallRange> range;
};

ViewUpdate computeView(const ViewState& old, const ViewInputs& in);

// The facts the ruler caption states.
struct CaptionFacts {
  bool audio = true;
  RadioHz origin = 0;
  int filterWidthHz = 0;    // audio: width of the audio filter band
  int coverageWidthHz = 0;  // otherwise: width of the coverage
  bool cwOnly = false;
  int decodeWidthHz = 0;  // width of the decoder's range, 0 without one
};

// "Waterfall  |  Audio Hz  |  BW 2400 Hz", "Waterfall  |  Radio kHz  |  BW 48 kHz (CW 12 kHz)" …,
// translated, numbers with a full stop.
wxString rulerCaptionText(const CaptionFacts& facts);

enum class CanvasZone {
  Outside,      // above or below the rows, or right of the label column
  ScrollStrip,  // left of the history
  History,
  Scale,
  Labels,
};

CanvasZone canvasZone(const BandmapLayout& layout, int x, int y);

enum class ClickAction { None, Jump, SelectNearest, Pin, StartDrag, LabelHit };

// What a left click at x in `zone` does, with or without Shift.
ClickAction leftClickAction(const BandmapLayout& layout, CanvasZone zone, int x, bool shift);

// Rows a signal may lie from a click and still be taken.
inline constexpr int nearestSignalRows = 8;
// Rows a label's centre line may lie from a click.
inline constexpr int labelHitRows = 7;

// The index of the channel whose row is nearest to y, within the rows and at most 8 rows away;
// the earlier channel wins a tie.
std::optional<std::size_t> nearestChannel(const FrequencyView& view,
                                          const std::vector<Channel>& channels, int y);

// The channel index of the first placed label whose centre line is within 7 rows of y.
std::optional<std::size_t> labelAt(const std::vector<BandmapLabelPlacement>& placements, int y);

// The id a click on channel `found` selects: 0 (deselect) when it is the live selection and no
// pin exists, else `found`.
std::uint64_t clickedSelection(std::uint64_t found, bool pinned, bool selectionLive,
                               std::uint64_t selectedId);

// The channel the overlay rings and marks and the label placement favours: the pin's locked
// decoder channel while a pin exists (0 until one is locked), else the selection while it is
// live, else none (0). An ended selection's id may name another signal by now, as a restarted
// decoder numbers its channels anew.
std::uint64_t highlightedChannel(const std::optional<FrequencyPin>& pin,
                                 const std::optional<Channel>& selected, bool selectionLive);

// The view start a click on the scroll strip at row y jumps to: the strip maps the whole
// coverage, its top to the high edge. Empty when the coverage fits the rows.
std::optional<int> jumpStart(const FrequencyView& view, ReceiverBand layoutBand, int y);

// The offset a Shift-click at row y pins; empty outside [low, high) of the coverage.
std::optional<int> pinOffset(const FrequencyView& view, ReceiverBand layoutBand, int y);

// Rows a wheel turn pans by, and the rotation left over for the next event.
struct WheelPan {
  int hz = 0;
  int remainder = 0;
};
inline constexpr int wheelRowsPerNotch = 30;
// `rotation` is the rotation gathered so far (this event's included); `delta` one notch.
WheelPan wheelPan(int rotation, int delta, int hzPerPixel);

}  // namespace kestrune
