// Turning a cairo ARGB32 drawing into a toolkit image.
#pragma once

#include <cairo.h>

#include <wx/image.h>

namespace kestrune {

// The surface's pixels with alpha, colours un-premultiplied; fully transparent pixels are black.
// Flushes the surface first.
wxImage imageFromSurface(cairo_surface_t* surface);

}  // namespace kestrune
