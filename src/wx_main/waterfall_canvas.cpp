/*
 * A panel that paints the signal display's waterfall history as an RGB picture, then lays the main
 * window's cairo overlay over the whole client area. Both refresh calls only invalidate the panel;
 * each paint rebuilds the picture from the display's pixels and the layout. The canvas holds these
 * by reference, so both must outlive it.
 */
#include "wx_main/waterfall_canvas.h"

#include <algorithm>
#include <cstdint>

#include <wx/dcbuffer.h>
#include <wx/image.h>

namespace kestrune {
namespace {

// The overlay is drawn on a transparent ARGB surface and laid over the picture.
wxBitmap overlayBitmap(const WaterfallCanvas::OverlayPainter& overlay, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  overlay(cr, width, height);
  cairo_destroy(cr);
  // Flushed before its pixels are read directly.
  cairo_surface_flush(surface);
  wxImage image(width, height);
  image.InitAlpha();
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* rgb = image.GetData();
  unsigned char* alpha = image.GetAlpha();
  for (int y = 0; y < height; ++y) {
    // Cairo ARGB32 pixels are premultiplied 32-bit words in native byte order, with alpha in the
    // top byte and a new row every stride bytes.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t argb = row[x];
      const unsigned a = argb >> 24;
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x);
      alpha[i] = static_cast<unsigned char>(a);
      for (int c = 0; c < 3; ++c) {
        const unsigned premultiplied = (argb >> (16 - 8 * c)) & 0xFFu;
        // Undoes the premultiplication: alpha 128 with a stored red of 64 gives 64 * 255 / 128 =
        // 127. Fully transparent pixels get black.
        rgb[i * 3 + static_cast<std::size_t>(c)] =
            static_cast<unsigned char>(a > 0 ? premultiplied * 255u / a : 0u);
      }
    }
  }
  cairo_surface_destroy(surface);
  return wxBitmap(image);
}

}  // namespace

WaterfallCanvas::WaterfallCanvas(wxWindow* parent, const SignalDisplay& display,
                                 const BandmapLayout& layout, OverlayPainter overlay)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxWANTS_CHARS),
      display(display),
      layout(layout),
      overlay(std::move(overlay)) {
  // With this style wx does not erase the background, so paint() clears it itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
}

void WaterfallCanvas::refreshOverlay() { Refresh(false); }

void WaterfallCanvas::refreshHistory() { Refresh(false); }

void WaterfallCanvas::paint() {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  if (size.GetWidth() <= 0 || size.GetHeight() <= 0) return;
  const auto& projection = display.projection();
  // Without a projection, or with no rows, only the overlay is drawn. A pixel buffer shorter than
  // rows full history rows ends the paint early, and the overlay is not drawn either.
  if (projection && projection->rows > 0) {
    const int rows = projection->rows;
    const auto& pixels = display.pixels();
    if (pixels.size() < static_cast<std::size_t>(rows) * SignalDisplay::historyColumns) return;
    // The history columns are clamped into the client width; if nothing is left after clamping,
    // the paint ends without the overlay.
    const int left = std::clamp(layout.historyLeft, 0, size.GetWidth());
    const int right = std::clamp(layout.historyRight, left, size.GetWidth());
    if (right == left) return;
    // The history comes as two spans, older and recent, each given as a screen x, a source column
    // and a width, and both are copied into one picture that starts black.
    const HistorySpans spans = display.historySpans(left, right);
    wxImage picture(right - left, rows);
    picture.SetRGB(wxRect(0, 0, right - left, rows), 0, 0, 0);
    unsigned char* rgb = picture.GetData();
    const auto copySpan = [&](int x, int column, int width) {
      for (int i = 0; i < width; ++i) {
        // Columns outside [left, right) or past the stored history width are skipped and stay
        // black.
        if (x + i < left || x + i >= right || column + i >= SignalDisplay::historyColumns)
          continue;
        for (int y = 0; y < rows; ++y) {
          const Rgba& p = pixels[static_cast<std::size_t>(y) * SignalDisplay::historyColumns +
                                 static_cast<std::size_t>(column + i)];
          unsigned char* out =
              rgb + (static_cast<std::size_t>(y) * static_cast<std::size_t>(right - left) +
                     static_cast<std::size_t>(x + i - left)) * 3;
          out[0] = p.r;
          out[1] = p.g;
          out[2] = p.b;
        }
      }
    };
    copySpan(spans.olderX, spans.olderColumn, spans.olderWidth);
    copySpan(spans.recentX, spans.recentColumn, spans.recentWidth);
    // The picture's top edge sits on the view's top row.
    dc.DrawBitmap(wxBitmap(picture), left, layout.view.top);
  }
  if (overlay) dc.DrawBitmap(overlayBitmap(overlay, size.GetWidth(), size.GetHeight()), 0, 0);
}

}  // namespace kestrune
