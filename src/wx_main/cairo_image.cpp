/*
 * Copies a cairo ARGB32 image surface into a wxImage with an alpha channel. It reads each pixel as
 * a native 32-bit word and undoes cairo's premultiplied alpha.
 */
#include "wx_main/cairo_image.h"

#include <cstdint>
#include <cstring>

namespace kestrune {

wxImage imageFromSurface(cairo_surface_t* surface) {
  // Flushing makes any pending drawing visible in the surface's memory before it is read.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);

  wxImage image(width, height, true);  // cleared: black
  image.InitAlpha();
  unsigned char* rgb = image.GetData();
  unsigned char* alpha = image.GetAlpha();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint32_t argb;
      // Rows are stride bytes apart, which can exceed width × 4. Each pixel is copied out as one
      // native-endian word with alpha in its top byte.
      std::memcpy(&argb, data + static_cast<std::ptrdiff_t>(y) * stride + x * 4, sizeof argb);
      const unsigned a = argb >> 24;
      const int i = y * width + x;
      alpha[i] = static_cast<unsigned char>(a);
      // Transparent pixels stay black; the others get their colour back from premultiplication.
      if (a == 0) continue;
      // Integer division truncates: with alpha 128 and a stored red of 64, red becomes 64 × 255 /
      // 128 = 127.
      rgb[3 * i] = static_cast<unsigned char>(((argb >> 16) & 0xFF) * 255 / a);
      rgb[3 * i + 1] = static_cast<unsigned char>(((argb >> 8) & 0xFF) * 255 / a);
      rgb[3 * i + 2] = static_cast<unsigned char>((argb & 0xFF) * 255 / a);
    }
  }
  return image;
}

}  // namespace kestrune
