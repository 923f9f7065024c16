/*
 * Wraps a cairo ARGB32 image surface and its drawing context so tests can draw through cr() and
 * then read the pixels back. Every pixel read goes through raw, which flushes the surface before
 * reading its memory, so reads see all drawing done so far. count, covered and sameAs clip their
 * rectangle to this image's size before looping. writePng saves the surface under the screenshot
 * folder, and selectedFontFamily reports which FreeType face cairo picked for a context.
 */
#include "cairo_image.h"

#include <algorithm>
#include <filesystem>

#include <cairo-ft.h>

namespace kestrune {

// The initializer list relies on declaration order: surface_ is declared before cr_, so the
// context is created on a surface that already exists.
CairoImage::CairoImage(int width, int height)
    : width_(width),
      height_(height),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      cr_(cairo_create(surface_)) {}

// save and restore keep the fill colour from staying the context's source for later drawing. Each
// channel maps from 0..255 to 0..1, so 0x336699 paints 0.2, 0.4 and 0.6.
CairoImage::CairoImage(int width, int height, std::uint32_t fill) : CairoImage(width, height) {
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, red(fill) / 255.0, green(fill) / 255.0, blue(fill) / 255.0);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

// The context refers to the surface, so it is destroyed first.
CairoImage::~CairoImage() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

// There is no bounds check, so callers must keep 0 <= x < width and 0 <= y < height. Rows are
// found through the stride, which can exceed width * 4. The 32-bit word holds alpha in its top
// byte, as cairo's ARGB32 format defines.
std::uint32_t CairoImage::raw(int x, int y) const {
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
}

// cairo stores premultiplied colour, so a half-transparent pure red reads as about 0x7F0000 here.
std::uint32_t CairoImage::rgb(int x, int y) const { return raw(x, y) & 0xFFFFFF; }

std::uint8_t CairoImage::alpha(int x, int y) const {
  return static_cast<std::uint8_t>(raw(x, y) >> 24);
}

int CairoImage::count(PixelRect rect, const std::function<bool(std::uint32_t)>& test) const {
  int n = 0;
  // Clipping example: on an 8-pixel-wide image, x = -5 with w = 10 visits columns 0..4. A zero or
  // negative w or h visits nothing and yields 0.
  for (int y = std::max(rect.y, 0); y < std::min(rect.y + rect.h, height_); ++y) {
    for (int x = std::max(rect.x, 0); x < std::min(rect.x + rect.w, width_); ++x) {
      if (test(rgb(x, y))) ++n;
    }
  }
  return n;
}

int CairoImage::count(std::uint32_t color) const {
  // Only RGB is compared, so fully transparent pixels match 0x000000.
  return count({0, 0, width_, height_}, [&](std::uint32_t c) { return c == color; });
}

int CairoImage::covered(PixelRect rect) const {
  int n = 0;
  for (int y = std::max(rect.y, 0); y < std::min(rect.y + rect.h, height_); ++y) {
    for (int x = std::max(rect.x, 0); x < std::min(rect.x + rect.w, width_); ++x) {
      if (alpha(x, y) != 0) ++n;
    }
  }
  return n;
}

// Only this image's size clips the rectangle, so `other` must be at least as large there. The
// whole ARGB word is compared, alpha included, and an empty rectangle gives true.
bool CairoImage::sameAs(const CairoImage& other, PixelRect rect) const {
  for (int y = std::max(rect.y, 0); y < std::min(rect.y + rect.h, height_); ++y) {
    for (int x = std::max(rect.x, 0); x < std::min(rect.x + rect.w, width_); ++x) {
      if (raw(x, y) != other.raw(x, y)) return false;
    }
  }
  return true;
}

std::string CairoImage::writePng(const std::string& name) const {
  const std::filesystem::path folder = KESTRUNE_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  const std::string path = (folder / (name + ".png")).string();
  cairo_surface_write_to_png(surface_, path.c_str());
  return path;
}

// Non-FreeType fonts give an empty string. The family name is copied into the std::string before
// the face is unlocked.
std::string selectedFontFamily(cairo_t* cr) {
  cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
  if (cairo_scaled_font_get_type(font) != CAIRO_FONT_TYPE_FT) return "";
  FT_Face face = cairo_ft_scaled_font_lock_face(font);
  std::string family = face && face->family_name ? face->family_name : "";
  cairo_ft_scaled_font_unlock_face(font);
  return family;
}

}  // namespace kestrune
