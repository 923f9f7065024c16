/*
 * Paints a Chart panel by running its draw callback on a cairo RGB24 surface, then copying the
 * pixels into a 24-bit bitmap shown through a buffered paint DC. The surface and bitmap are
 * rebuilt only when the client size changes. Each paint first fills the surface with the panel
 * background, then passes the theme colours to the callback packed as 0xRRGGBB.
 */
#include "wx_main/chart.h"

#include <cstdint>
#include <cstring>

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/rawbmp.h>
#include <wx/settings.h>

namespace kestrune {
namespace {

std::uint32_t packed(const wxColour& colour) {
  // Packs as 0xRRGGBB, the layout the background fill in paint unpacks.
  return (static_cast<std::uint32_t>(colour.Red()) << 16) |
         (static_cast<std::uint32_t>(colour.Green()) << 8) | colour.Blue();
}

std::uint32_t surfacePixel(const unsigned char* row, int x) {
  std::uint32_t pixel = 0;
  // Reads one native-endian 32-bit pixel; RGB24 keeps red in bits 16–23, green in 8–15 and blue in
  // 0–7, and leaves the top byte unused.
  std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof pixel);
  return pixel;
}

// Copies an RGB24 surface into a 24-bit bitmap, through direct pixel access where the bitmap
// offers it, else through an image.
void copyInto(wxBitmap& bitmap, cairo_surface_t* surface, int width, int height) {
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  wxNativePixelData pixels(bitmap);
  if (pixels) {
    wxNativePixelData::Iterator rowStart(pixels);
    for (int y = 0; y < height; ++y) {
      wxNativePixelData::Iterator p = rowStart;
      // Rows are addressed through the stride, which may exceed width × 4.
      const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < width; ++x, ++p) {
        const std::uint32_t v = surfacePixel(row, x);
        p.Red() = static_cast<unsigned char>(v >> 16);
        p.Green() = static_cast<unsigned char>(v >> 8);
        p.Blue() = static_cast<unsigned char>(v);
      }
      // The iterator moves one row down from the row start, so the inner loop never carries past a
      // row.
      rowStart.OffsetY(pixels, 1);
    }
    return;
  }
  wxImage image(width, height);
  unsigned char* rgb = image.GetData();
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, rgb += 3) {
      const std::uint32_t v = surfacePixel(row, x);
      rgb[0] = static_cast<unsigned char>(v >> 16);
      rgb[1] = static_cast<unsigned char>(v >> 8);
      rgb[2] = static_cast<unsigned char>(v);
    }
  }
  // Without direct pixel access, the bitmap is replaced by one built from the image.
  bitmap = wxBitmap(image, 24);
}

}  // namespace

Chart::Chart(wxWindow* parent, Draw draw) : wxPanel(parent), draw(std::move(draw)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &Chart::paint, this);
}

Chart::~Chart() = default;

void Chart::paint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  // A panel with zero width or height paints nothing.
  if (size.x < 1 || size.y < 1) return;
  if (size != surfaceSize) {
    surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.x, size.y));
    bitmap = wxBitmap(size.x, size.y, 24);
    // The size is stored even when creation fails, so a failed surface is not created again until
    // the size changes.
    surfaceSize = size;
  }
  if (!surface || cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS || !bitmap.IsOk()) {
    dc.SetBackground(wxBrush(GetBackgroundColour()));
    dc.Clear();
    return;
  }
  const CanvasColors colors{packed(GetBackgroundColour()), packed(GetForegroundColour()),
                            packed(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT))};
  cairo_t* cr = cairo_create(surface.get());
  cairo_set_source_rgb(cr, ((colors.background >> 16) & 0xFF) / 255.0,
                       ((colors.background >> 8) & 0xFF) / 255.0,
                       (colors.background & 0xFF) / 255.0);
  // The surface keeps the last paint's pixels, so it is cleared to the background before drawing.
  cairo_paint(cr);
  draw(cr, size.x, size.y, colors);
  cairo_destroy(cr);
  // cairo requires a flush before its pixel data is read directly.
  cairo_surface_flush(surface.get());
  copyInto(bitmap, surface.get(), size.x, size.y);
  dc.DrawBitmap(bitmap, 0, 0);
}

}  // namespace kestrune
