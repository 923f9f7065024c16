// Sets a 0xRRGGBB colour with an alpha as the cairo source; shared by the cairo painters.
#pragma once

#include <cstdint>

#include <cairo.h>

namespace kestrune {

inline void setSourceColor(cairo_t* cr, std::uint32_t color, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                        (color & 0xFF) / 255.0, alpha);
}

}  // namespace kestrune
