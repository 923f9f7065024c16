/*
 * Converts a cairo ARGB32 image in place into the byte order that OpenGL's RGBA upload reads.
 */
#include "gl_waterfall/overlay_pixels.h"

#include <cstdint>
#include <cstring>

namespace kestrune {

void argbToRgbaBytes(unsigned char* data, int width, int height, int stride) {
  for (int y = 0; y < height; ++y) {
    unsigned char* p = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, p += 4) {
      std::uint32_t argb = 0;
      // The pixel is read as a native word through memcpy; the word 0x80FF0000 becomes the bytes
      // FF 00 00 80.
      std::memcpy(&argb, p, sizeof argb);
      p[0] = static_cast<unsigned char>(argb >> 16);
      p[1] = static_cast<unsigned char>(argb >> 8);
      p[2] = static_cast<unsigned char>(argb);
      p[3] = static_cast<unsigned char>(argb >> 24);
    }
  }
}

}  // namespace kestrune
