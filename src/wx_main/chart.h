// A panel that hosts a cairo painter: it paints off-screen into one RGB surface and one bitmap
// per size, reused from paint to paint, and shows the bitmap.
#pragma once

#include <functional>
#include <memory>

#include <cairo.h>
#include <wx/bitmap.h>
#include <wx/panel.h>

#include "cairo_display/canvas_colors.h"

namespace kestrune {

class Chart : public wxPanel {
 public:
  using Draw = std::function<void(cairo_t*, int width, int height, CanvasColors)>;

  Chart(wxWindow* parent, Draw draw);
  ~Chart() override;

 private:
  struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  };

  void paint(wxPaintEvent& event);

  Draw draw;
  wxSize surfaceSize{0, 0};
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface;
  wxBitmap bitmap;
};

}  // namespace kestrune
