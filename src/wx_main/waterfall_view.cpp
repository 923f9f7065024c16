// The waterfall view in its simplest form: the whole coverage fitted to the canvas height, the
// history on the left and the ruler and labels on the right.
#include <algorithm>

#include "cairo_display/label_options.h"
#include "wx_main/main_window.h"

namespace kestrune {
namespace {

constexpr int rulerWidth = 60;
constexpr int edgeRows = 26;

}  // namespace

void MainWindow::updateView(int width, int height) {
  const ReceiverBand coverage = receiverCoverage();
  const std::int64_t origin = audioMode(settings.mode) ? 0 : rfOrigin();
  const int labelsWidth = std::max(bandmapMinWidth, width / 4);
  layout.historyLeft = 0;
  layout.historyRight = std::max(0, width - labelsWidth - rulerWidth);
  layout.labelsLeft = std::max(layout.historyRight, width - labelsWidth);
  layout.labelsRight = width;
  layout.view.top = std::min(edgeRows, height / 4);
  layout.view.bottom = std::max(layout.view.top + 1, height - edgeRows);
  layout.view.hzPerPixel = hzPerPixel;
  layout.view.fitToBand(coverage, std::nullopt);
  layout.origin = origin;
  layoutBand = coverage;
  layoutPin = vfoFollow && pin ? pinnedOffset() : std::nullopt;
  const int rows = std::max(1, layout.view.bottom - layout.view.top);
  display.project(layout.view, coverage, rows, origin);
  canvas->refreshOverlay();
}

BandmapLabelOptions MainWindow::labelOptions() const {
  return ::labelOptions(BandmapLabelChoice{labelMode, filterLabels, show599},
                        BandmapFrequencyFrame{rfOrigin(), rfDirection(), receiverCoverage(),
                                              decoderRange(), pinnedOffset()},
                        settings);
}

void MainWindow::bindCanvasHandlers() {
  canvas->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    updateView(event.GetSize().GetWidth(), event.GetSize().GetHeight());
  });
}

}  // namespace kestrune
