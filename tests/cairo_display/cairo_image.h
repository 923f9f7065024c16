// An ARGB32 image surface with a cairo context for drawing tests: pixel reads, region
// comparisons, and PNG files for a reviewer under <build>/screenshots/.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <cairo.h>

namespace kestrune {

struct PixelRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

class CairoImage {
 public:
  // A transparent image, or one filled with an opaque 0xRRGGBB colour.
  CairoImage(int width, int height);
  CairoImage(int width, int height, std::uint32_t fill);
  ~CairoImage();
  CairoImage(const CairoImage&) = delete;
  CairoImage& operator=(const CairoImage&) = delete;

  cairo_t* cr() const { return cr_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // 0xRRGGBB of an opaque pixel (the premultiplied value of a translucent one).
  std::uint32_t rgb(int x, int y) const;
  std::uint8_t alpha(int x, int y) const;
  // Pixels of the rectangle (clipped to the image) for which `test` holds.
  int count(PixelRect rect, const std::function<bool(std::uint32_t rgb)>& test) const;
  int count(std::uint32_t rgb) const;
  // Pixels of the rectangle that are not fully transparent.
  int covered(PixelRect rect) const;
  // True when every pixel of the rectangle (clipped to the image) equals that of `other`.
  bool sameAs(const CairoImage& other, PixelRect rect) const;
  // Writes <build>/screenshots/<name>.png and returns its path.
  std::string writePng(const std::string& name) const;

 private:
  std::uint32_t raw(int x, int y) const;

  int width_;
  int height_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// Channels of a 0xRRGGBB colour.
inline int red(std::uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
inline int green(std::uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
inline int blue(std::uint32_t c) { return static_cast<int>(c & 0xFF); }

// The family name of the face selected on `cr` ("Liberation Mono" when the overlay font is
// pinned as the tests expect).
std::string selectedFontFamily(cairo_t* cr);

}  // namespace kestrune
