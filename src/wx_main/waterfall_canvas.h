// Stand-in for the OpenGL waterfall canvas until it is built: a plain panel that shows the
// waterfall picture of the signal display and the overlay the main window draws over it, with
// the canvas's own refresh calls.
#pragma once

#include <functional>

#include <cairo.h>
#include <wx/panel.h>

#include "cairo_display/signal_display.h"

namespace kestrune {

class WaterfallCanvas : public wxPanel {
 public:
  // Draws the overlay over the picture at the given client size.
  using OverlayPainter = std::function<void(cairo_t* cr, int width, int height)>;

  // `layout` tells where the history stands in the canvas.
  WaterfallCanvas(wxWindow* parent, const SignalDisplay& display, const BandmapLayout& layout,
                  OverlayPainter overlay);

  // The labels, marks or ruler changed.
  void refreshOverlay();
  // New history rows arrived.
  void refreshHistory();

 private:
  void paint();

  const SignalDisplay& display;
  const BandmapLayout& layout;
  OverlayPainter overlay;
};

}  // namespace kestrune
