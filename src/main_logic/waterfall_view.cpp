/*
 * Lays out the waterfall canvas and maps pointer positions to actions. computeView carries a
 * ViewState from one update to the next. It sets the columns from the canvas width and sizes the
 * rows. It places the view once per band and re-centres it on a zoom change, then fits it to the
 * band. The other functions read the resulting BandmapLayout to classify clicks, find signals and
 * labels, and pan by scroll strip or wheel.
 */
#include "main_logic/waterfall_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <wx/intl.h>

#include "ui_text/number_text.h"

namespace kestrune {
namespace {

constexpr int edgeMargin = 10;          // right of the label column
constexpr int maximumLabelWidth = 318;  // unless the header needs more
constexpr int offsetScaleWidth = 60;
constexpr int radioScaleWidth = 80;
constexpr int topRow = 2;
constexpr int bottomMargin = 8;
constexpr int rowsBelowLast = 3;    // the span counts the rows between the first and the last
constexpr int labelTextLeft = 22;   // label column left of the text: the dot and leader
constexpr int labelTextRight = 14;  // right of the text: the edge markers

}  // namespace

ViewUpdate computeView(const ViewState& old, const ViewInputs& in) {
  ViewUpdate out;
  ViewState& s = out.state;
  s = old;
  // A new coverage band forces the view to be placed afresh below.
  if (!(in.coverage == s.layoutBand)) {
    s.viewPlaced = false;
    s.layoutBand = in.coverage;
  }
  BandmapLayout& l = s.layout;
  l.labelsRight = in.width - edgeMargin;
  // The label column is a quarter of the width, capped at 318 unless the bandmap minimum is
  // larger, and never below that minimum: width 800 with minimum 155 gives 200; width 2000 gives
  // 318.
  out.labelWidth = std::max(
      in.bandmapMinWidth, std::min(in.width / 4, std::max(maximumLabelWidth, in.bandmapMinWidth)));
  l.origin = in.audio ? 0 : in.rfOrigin;
  const int scaleWidth = l.origin == 0 ? offsetScaleWidth : radioScaleWidth;
  if (in.showSpectrogram) {
    l.labelsLeft = l.labelsRight - (in.showBandmap ? out.labelWidth : 0);
    l.historyRight = l.labelsLeft - scaleWidth;
  } else {
    // Without the spectrogram the history shrinks to zero width and the scale starts at its left
    // edge.
    l.historyRight = l.historyLeft;
    l.labelsLeft = l.historyLeft + scaleWidth;
  }

  FrequencyView& v = l.view;
  // The middle row's frequency is read before the rows are resized, so a zoom change keeps that
  // frequency at the centre.
  const int mid = v.hzAt((v.top + v.bottom - 1) / 2);
  const int oldHzPerPixel = v.hzPerPixel;
  v.top = topRow;
  v.hzPerPixel = in.hzPerPixel;
  v.bottom = std::max(topRow, in.height - bottomMargin);
  // With height 400 and 8 Hz per pixel, bottom is 392 and the span is (392 - 3) * 8 = 3112 Hz.
  const int span = std::max(0, v.bottom - rowsBelowLast) * v.hzPerPixel;
  if (!s.viewPlaced) {
    if (in.audio) {
      // On first placement, an audio mode with a filter centres the pitch, one without a filter
      // starts at the coverage's low edge, and radio modes centre offset 0.
      v.startHz = in.filterBandwidth > 0 ? in.pitch - span / 2 : in.coverage.lo;
    } else {
      v.startHz = -span / 2;
    }
    s.viewPlaced = true;
  } else if (v.hzPerPixel != oldHzPerPixel) {
    v.startHz = mid - span / 2;
  }
  s.layoutPin = in.followedPin;
  v.fitToBand(in.coverage, s.layoutPin);

  if (l.historyLeft < l.historyRight && v.top < v.bottom) {
    // The range reaches half a pixel beyond the outer rows' centre frequencies and is clipped to
    // the filter band.
    const double half = v.hzPerPixel * 0.5;
    out.range =
        WaterfallRange{std::max(v.startHz - half, static_cast<double>(in.filterBand.lo)),
                       std::min(v.hzAt(v.top) + half, static_cast<double>(in.filterBand.hi))};
  }
  return out;
}

wxString rulerCaptionText(const CaptionFacts& f) {
  if (f.audio) return formatWithFullStop(_("Waterfall  |  Audio Hz  |  BW %d Hz"), f.filterWidthHz);
  wxString caption = f.origin != 0 ? _("Waterfall  |  Radio kHz") : _("Waterfall  |  Offset Hz");
  caption += formatWithFullStop(_("  |  BW %g kHz"), f.coverageWidthHz / 1000.0);
  if (f.cwOnly) caption += formatWithFullStop(_(" (CW %g kHz)"), f.decodeWidthHz / 1000.0);
  return caption;
}

CanvasZone canvasZone(const BandmapLayout& l, int x, int y) {
  if (y < l.view.top || y >= l.view.bottom || x < 0 || x >= l.labelsRight) {
    return CanvasZone::Outside;
  }
  if (x < l.historyLeft) return CanvasZone::ScrollStrip;
  if (x < l.historyRight) return CanvasZone::History;
  if (x < l.labelsLeft) return CanvasZone::Scale;
  return CanvasZone::Labels;
}

ClickAction leftClickAction(const BandmapLayout& l, CanvasZone zone, int x, bool shift) {
  switch (zone) {
    case CanvasZone::Outside:
      return ClickAction::None;
    case CanvasZone::ScrollStrip:
      return ClickAction::Jump;
    case CanvasZone::History:
      return shift ? ClickAction::Pin : ClickAction::SelectNearest;
    case CanvasZone::Scale:
      return shift ? ClickAction::Pin : ClickAction::StartDrag;
    case CanvasZone::Labels:
      // Inside the label column only the text area, between the dot and leader and the edge
      // markers, counts as a label hit; the margins select the nearest signal.
      return x >= l.labelsLeft + labelTextLeft && x < l.labelsRight - labelTextRight
                 ? ClickAction::LabelHit
                 : ClickAction::SelectNearest;
  }
  return ClickAction::None;
}

std::optional<std::size_t> nearestChannel(const FrequencyView& view,
                                          const std::vector<Channel>& channels, int y) {
  std::optional<std::size_t> best;
  int bestDistance = nearestSignalRows + 1;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const int row = view.yAt(channels[i].frequency);
    if (row < view.top || row >= view.bottom) continue;
    const int distance = std::abs(row - y);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

std::optional<std::size_t> labelAt(const std::vector<BandmapLabelPlacement>& placements, int y) {
  for (const BandmapLabelPlacement& p : placements) {
    if (std::abs(p.labelY - y) <= labelHitRows) return static_cast<std::size_t>(p.index);
  }
  return std::nullopt;
}

std::uint64_t clickedSelection(std::uint64_t found, bool pinned, bool selectionLive,
                               std::uint64_t selectedId) {
  return !pinned && selectionLive && found == selectedId ? 0 : found;
}

std::uint64_t highlightedChannel(const std::optional<FrequencyPin>& pin,
                                 const std::optional<Channel>& selected, bool selectionLive) {
  if (pin) return pin->decoderId;
  return selected && selectionLive ? selected->id : 0;
}

std::optional<int> jumpStart(const FrequencyView& view, ReceiverBand layoutBand, int y) {
  const int rows = view.bottom - 1 - view.top;
  const int viewSpan = rows * view.hzPerPixel;
  const int bandSpan = layoutBand.hi - layoutBand.lo;
  if (rows <= 0 || bandSpan <= viewSpan) return std::nullopt;
  // Example: with 100 rows and a band from 0 to 24000 Hz, a click 25 rows below the top gives off
  // = 6000, so the view centres near 18000 Hz, since the top maps to the high edge.
  const long off = std::lround(static_cast<double>(y - view.top) / rows * bandSpan);
  return static_cast<int>(layoutBand.hi - off - viewSpan / 2);
}

std::optional<int> pinOffset(const FrequencyView& view, ReceiverBand layoutBand, int y) {
  const int hz = view.hzAt(y);
  if (hz < layoutBand.lo || hz >= layoutBand.hi) return std::nullopt;
  return hz;
}

WheelPan wheelPan(int rotation, int delta, int hzPerPixel) {
  if (delta == 0 || std::abs(rotation) < std::abs(delta)) return {0, rotation};
  // With delta 120 and rotation 250, two notches pan 2 * 8 * 30 = 480 Hz at 8 Hz per pixel, and 10
  // is kept for the next event.
  return {rotation / delta * hzPerPixel * wheelRowsPerNotch, rotation % delta};
}

}  // namespace kestrune
