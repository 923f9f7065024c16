/*
 * Draws the program icon with cairo into an ARGB surface scaled to a unit square, then converts it
 * through imageFromSurface. applicationIcons repeats this for each entry of applicationIconSizes
 * and gathers the results into one bundle. Every coordinate is a fraction of the side, so each
 * size shows the same picture.
 */
#include "wx_main/application_icon.h"

#include <cmath>

#include <cairo.h>

#include <wx/bitmap.h>
#include <wx/icon.h>

#include "wx_main/cairo_image.h"

namespace kestrune {
namespace {

// Drawn on a unit square: a teal tile with a spectrum trace over the Morse letter K (dah dit dah).
constexpr double tileInset = 0.06;
constexpr double tileRadius = 0.18;
constexpr double traceWidth = 0.05;
constexpr double morseWidth = 0.1;
constexpr double morseY = 0.70;

struct Point {
  double x, y;
};

constexpr Point trace[]{{0.18, 0.47}, {0.30, 0.45}, {0.37, 0.20}, {0.45, 0.45},
                        {0.58, 0.43}, {0.66, 0.31}, {0.74, 0.45}, {0.82, 0.46}};

// Builds the tile from four quarter-circle arcs, starting at the top-right corner. Cairo joins
// consecutive arcs with straight segments, which form the square's edges. With inset 0.06 and
// radius 0.18, the top-right arc is centred at (0.76, 0.24).
void roundedTile(cairo_t* cr) {
  const double lo = tileInset;
  const double hi = 1.0 - tileInset;
  const double r = tileRadius;
  const double quarter = M_PI / 2.0;
  // Starting a new sub-path keeps the first arc from being joined to any earlier current point.
  cairo_new_sub_path(cr);
  cairo_arc(cr, hi - r, lo + r, r, -quarter, 0.0);
  cairo_arc(cr, hi - r, hi - r, r, 0.0, quarter);
  cairo_arc(cr, lo + r, hi - r, r, quarter, 2.0 * quarter);
  cairo_arc(cr, lo + r, lo + r, r, 2.0 * quarter, 3.0 * quarter);
  cairo_close_path(cr);
}

void drawIcon(cairo_t* cr) {
  roundedTile(cr);
  // The gradient runs vertically across the tile's own extent, from its top edge to its bottom
  // edge.
  cairo_pattern_t* shade = cairo_pattern_create_linear(0.0, tileInset, 0.0, 1.0 - tileInset);
  cairo_pattern_add_color_stop_rgb(shade, 0.0, 0x2E / 255.0, 0x8C / 255.0, 0x82 / 255.0);
  cairo_pattern_add_color_stop_rgb(shade, 1.0, 0x17 / 255.0, 0x4A / 255.0, 0x44 / 255.0);
  cairo_set_source(cr, shade);
  cairo_fill(cr);
  cairo_pattern_destroy(shade);

  // Round caps and joins smooth the trace's corners. The caps also apply to the Morse dashes drawn
  // later, lengthening each by half the line width at both ends.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, traceWidth);
  cairo_set_source_rgb(cr, 0xA6 / 255.0, 0xE8 / 255.0, 0xDC / 255.0);
  cairo_move_to(cr, trace[0].x, trace[0].y);
  for (const auto& p : trace) cairo_line_to(cr, p.x, p.y);
  cairo_stroke(cr);

  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_set_line_width(cr, morseWidth);
  // The two dashes are separate sub-paths drawn by a single stroke. The dot is then filled as a
  // circle whose diameter equals the dash width.
  cairo_move_to(cr, 0.20, morseY);
  cairo_line_to(cr, 0.35, morseY);
  cairo_move_to(cr, 0.65, morseY);
  cairo_line_to(cr, 0.80, morseY);
  cairo_stroke(cr);
  cairo_arc(cr, 0.50, morseY, morseWidth / 2.0, 0.0, 2.0 * M_PI);
  cairo_fill(cr);
}

}  // namespace

wxImage applicationIconImage(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  // Scaling by `size` maps the unit square onto the whole surface.
  cairo_scale(cr, size, size);
  drawIcon(cr);
  // The context is destroyed before the pixels are read.
  cairo_destroy(cr);
  wxImage image = imageFromSurface(surface);
  cairo_surface_destroy(surface);
  return image;
}

wxIconBundle applicationIcons() {
  wxIconBundle icons;
  for (int size : applicationIconSizes) {
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(applicationIconImage(size)));
    icons.AddIcon(icon);
  }
  return icons;
}

}  // namespace kestrune
