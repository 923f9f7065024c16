/*
 * Draws each tool bar icon with cairo onto a transparent 22 x 22 ARGB surface and returns it as a
 * wxImage or wxBitmap. toolImage sets up the shared pen, draw adds the shapes for the command id
 * to one path, and a single stroke then paints that path. Start/Stop is the only icon that is also
 * filled; every other icon is outlines only.
 */
#include "wx_main/tool_bitmap.h"

#include <cstdint>

#include <cairo.h>

#include "main_logic/commands_table.h"
#include "wx_main/cairo_image.h"

namespace kestrune {
namespace {

// Drawings use a 16 x 16 area inside a 3-pixel margin.
constexpr double margin = 3.0;
constexpr double lineWidth = 1.5;
constexpr double boldLineWidth = 2.0;
// A full circle in radians, used as the end angle for cairo_arc.
constexpr double fullTurn = 6.2831853;

constexpr std::uint32_t toolColour = 0x236E66;
constexpr std::uint32_t resetColour = 0x9C4239;
constexpr std::uint32_t deleteColour = 0xB92932;

struct Point {
  double x, y;
};

// Splits a 0xRRGGBB value into its three bytes, each scaled to 0..1.
void setColour(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

void line(cairo_t* cr, Point from, Point to) {
  cairo_move_to(cr, from.x, from.y);
  cairo_line_to(cr, to.x, to.y);
}

void polyline(cairo_t* cr, std::initializer_list<Point> points) {
  bool first = true;
  for (const auto& p : points) {
    if (first)
      cairo_move_to(cr, p.x, p.y);
    else
      cairo_line_to(cr, p.x, p.y);
    first = false;
  }
}

// cairo_arc joins any current point to the arc's start at angle 0, which is centre.x + radius, so
// a caller that already has a path moves there first.
void circle(cairo_t* cr, Point centre, double radius) {
  cairo_arc(cr, centre.x, centre.y, radius, 0.0, fullTurn);
}

void cross(cairo_t* cr) {
  line(cr, {3, 3}, {13, 13});
  line(cr, {13, 3}, {3, 13});
}

// Only builds a path in the 16 x 16 drawing area; toolImage strokes it afterwards.
void draw(cairo_t* cr, int id, bool running) {
  setColour(cr, toolColour);
  switch (id) {
    case CommandId::StartStop:
      if (running) {
        cairo_rectangle(cr, 3, 3, 10, 10);
      } else {
        polyline(cr, {{4, 2}, {13, 8}, {4, 14}});
        cairo_close_path(cr);
      }
      // Fills but keeps the path, so the final stroke also outlines the shape with round joins.
      cairo_fill_preserve(cr);
      break;
    case CommandId::BandScope:
      polyline(cr, {{1, 13}, {5, 10}, {8, 2}, {11, 11}, {15, 7}});
      break;
    case CommandId::Callsigns:
      cairo_rectangle(cr, 3, 1, 10, 14);
      line(cr, {5, 5}, {11, 5});
      line(cr, {5, 8}, {11, 8});
      line(cr, {5, 11}, {9, 11});
      break;
    case CommandId::BlindMode:
      polyline(cr, {{0, 8}, {4, 4}, {8, 3}, {12, 4}, {16, 8}, {12, 12}, {8, 13}, {4, 12}, {0, 8}});
      line(cr, {2, 14}, {14, 2});
      break;
    case CommandId::WaterfallDialog:
      line(cr, {1, 3}, {15, 3});
      line(cr, {1, 8}, {15, 8});
      line(cr, {1, 13}, {15, 13});
      cairo_rectangle(cr, 5, 1, 1, 4);
      cairo_rectangle(cr, 10, 6, 1, 4);
      cairo_rectangle(cr, 7, 11, 1, 4);
      break;
    case CommandId::SettingsDialog:
      cairo_rectangle(cr, 1, 5, 14, 9);
      line(cr, {3, 5}, {13, 1});
      line(cr, {3, 8}, {8, 8});
      // Starts a new subpath where the arc begins, at 11 + 2 = 13, so no line runs from the end of
      // the previous segment to the circle.
      cairo_move_to(cr, 13, 10);
      circle(cr, {11, 10}, 2);
      break;
    case CommandId::TuneAt:
      circle(cr, {8, 8}, 4);
      line(cr, {8, 0}, {8, 5});
      line(cr, {8, 11}, {8, 16});
      line(cr, {0, 8}, {5, 8});
      line(cr, {11, 8}, {16, 8});
      break;
    case CommandId::ResetSession:
      setColour(cr, resetColour);
      cross(cr);
      break;
    case CommandId::FilterLabels:
      polyline(cr, {{2, 2}, {8, 2}, {15, 9}, {9, 15}, {2, 8}, {2, 2}});
      // The same step: 5.5 + 1 = 6.5 is where this arc begins.
      cairo_move_to(cr, 6.5, 5);
      circle(cr, {5.5, 5}, 1);
      break;
    case CommandId::LabelOptions:
      line(cr, {2, 4}, {14, 4});
      line(cr, {2, 8}, {14, 8});
      line(cr, {2, 12}, {14, 12});
      break;
    case CommandId::DeleteAllLabels:
      setColour(cr, deleteColour);
      cairo_set_line_width(cr, boldLineWidth);
      cross(cr);
      break;
    default:
      break;
  }
}

}  // namespace

// A margin of 3 on each side plus the 16 x 16 drawing area fills the 22-pixel surface. An unknown
// id leaves the path empty, so the stroke paints nothing.
wxImage toolImage(int id, bool running) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, toolBitmapSize, toolBitmapSize);
  cairo_t* cr = cairo_create(surface);
  cairo_save(cr);
  cairo_translate(cr, margin, margin);
  cairo_set_line_width(cr, lineWidth);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  draw(cr, id, running);
  // One stroke for the whole path, in whatever colour and line width draw set last.
  cairo_stroke(cr);
  cairo_restore(cr);
  cairo_destroy(cr);
  wxImage image = imageFromSurface(surface);
  cairo_surface_destroy(surface);
  return image;
}

wxBitmap toolBitmap(int id, bool running) { return wxBitmap(toolImage(id, running)); }

}  // namespace kestrune
