/*
 * Draws a line plot of spectrum levels across the receiver band, or across the part of it a view
 * selects, with a horizontal grid, frequency ticks with labels and a marker line. It also maps
 * pointer positions back to an offset or a channel. Painting and both hit tests rebuild the same
 * Plot from window size, band and view through plotFor, so they share one geometry and keep no
 * state. The trace expects the spectrum points to be spread evenly from band.lo to band.hi.
 */
#include "cairo_display/band_scope.h"

#include <algorithm>
#include <cmath>

#include "cairo_display/bandmap_overlay.h"
#include "cairo_display/source_color.h"

namespace kestrune {
namespace {

// Plot area: x from plotLeft to w - plotRightGap, y from plotTop to h - plotBottomGap.
constexpr int plotLeft = 14;
constexpr int plotRightGap = 24;
constexpr int plotTop = 8;
constexpr int plotBottomGap = 24;
constexpr int minimumWidth = 45;
constexpr int minimumHeight = 40;
constexpr int labelBaselineGap = 8;  // label baseline above the bottom edge
constexpr int labelMargin = 4;       // labels stay this far inside the window
constexpr int labelSpacing = 80;     // about one label per this many pixels in a zoomed view
constexpr int gridLines = 5;
constexpr double gridAlpha = 0.25;
constexpr double fontSize = 11.0;
// Distances are whole pixels, so a hit lies at most 8 pixels away.
constexpr int hitDistance = 9;  // a channel this many pixels away or more is not hit
constexpr double markerContrast = 3.0;

// Maps offsets to x linearly: lo falls on plotLeft and hi on plotLeft + width(). The window size
// is kept for the right and bottom edges.
struct Plot {
  int w = 0;
  int h = 0;
  double lo = 0.0;  // visible range
  double hi = 0.0;

  int width() const { return w - plotLeft - plotRightGap; }
  int height() const { return h - plotTop - plotBottomGap; }
  double x(double hz) const { return (hz - lo) * width() / (hi - lo) + plotLeft; }
};

// The plot for a chart, empty when the chart is too small or the visible range is empty.
std::optional<Plot> plotFor(int w, int h, ReceiverBand band, std::optional<ReceiverBand> view) {
  // The view is intersected with the band, so a view that reaches past either edge is cut back to
  // it. A view wholly outside the band leaves lo >= hi and gives no plot.
  int lo = band.lo;
  int hi = band.hi;
  if (view) {
    lo = std::max(band.lo, view->lo);
    hi = std::min(band.hi, view->hi);
  }
  if (h < minimumHeight || w < minimumWidth || lo >= hi) return std::nullopt;
  return Plot{w, h, static_cast<double>(lo), static_cast<double>(hi)};
}

bool insidePlot(const Plot& plot, int x, int y) {
  return x >= plotLeft && x <= plot.w - plotRightGap && y >= plotTop && y <= plot.h - plotBottomGap;
}

// The smallest of 1, 2, 5, 10, 20, 50, ... that is at least `wanted`.
std::int64_t niceSpacing(std::int64_t wanted) {
  // Example: a wanted of 600 passes 1, 2, 5, ... 500 and returns 1000. Any wanted of 1 or less
  // returns 1.
  for (std::int64_t decade = 1;; decade *= 10) {
    for (const std::int64_t factor : {1, 2, 5}) {
      if (factor * decade >= wanted) return factor * decade;
    }
  }
}

// The smallest multiple of `step` (above 0) at or above `value`.
std::int64_t multipleAtOrAbove(std::int64_t value, std::int64_t step) {
  // Division truncates toward zero, so for a negative value `below` is already at or above it: 350
  // with step 100 gives 400, and -350 gives -300.
  const std::int64_t below = value / step * step;
  return below < value ? below + step : below;
}

void drawGrid(cairo_t* cr, const Plot& plot, CanvasColors colors) {
  setSourceColor(cr, colors.foreground, gridAlpha);
  for (int i = 0; i < gridLines; ++i) {
    const double y = plotTop + i * plot.height() / (gridLines - 1) + 0.5;
    cairo_move_to(cr, plotLeft, y);
    cairo_line_to(cr, plot.w - plotRightGap, y);
  }
  cairo_stroke(cr);
}

void drawTicks(cairo_t* cr, const Plot& plot, ReceiverBand band, bool zoomed, CanvasColors colors) {
  const std::int64_t lo = static_cast<std::int64_t>(plot.lo);
  const std::int64_t hi = static_cast<std::int64_t>(plot.hi);
  std::int64_t step = band.step;
  std::int64_t first = 0;
  if (zoomed) {
    // Zoomed, the ticks aim at one label per 80 pixels by dividing the visible span by width / 80
    // once the plot is at least 160 pixels wide. Example: 3000 Hz over 400 pixels wants 600, which
    // rounds up to a step of 1000.
    std::int64_t wanted = hi - lo;
    if (plot.width() > 2 * labelSpacing - 1) wanted /= plot.width() / labelSpacing;
    step = niceSpacing(wanted);
    first = multipleAtOrAbove(lo, step);
  } else {
    // Unzoomed, the band's own step is used; without one, no ticks or labels are drawn.
    if (step <= 0) return;
    // A band from 0 or above starts at its first step. A band below 0 starts at its low edge
    // rounded toward zero to a multiple of the step.
    first = band.lo >= 0 ? step : band.lo - band.lo % step;
  }
  for (std::int64_t t = first; t <= hi; t += step) {
    const double x = plot.x(static_cast<double>(t));
    setSourceColor(cr, colors.foreground, gridAlpha);
    cairo_move_to(cr, x + 0.5, plotTop);
    cairo_line_to(cr, x + 0.5, plot.h - plotBottomGap);
    cairo_stroke(cr);
    // Offsets of a band that reaches below 0 carry a sign, so that +500 and -500 are told apart.
    const std::string label = frequency(static_cast<int>(t), band.lo < 0);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, label.c_str(), &extents);
    const double a = extents.x_advance;
    // The label is centred on its tick but kept labelMargin inside both window edges. When it is
    // wider than the window, the left margin wins.
    const double left = std::min(std::max(x - a / 2, double{labelMargin}),
                                 std::max(double{labelMargin}, plot.w - a - labelMargin));
    setSourceColor(cr, colors.foreground);
    cairo_move_to(cr, left, plot.h - labelBaselineGap);
    cairo_show_text(cr, label.c_str());
  }
}

void drawTrace(cairo_t* cr, const Plot& plot, ReceiverBand band, const ScopeRow& spectrum,
               CanvasColors colors) {
  cairo_save(cr);
  // One row more than the plot, so that the floor line itself stays visible.
  cairo_rectangle(cr, plotLeft, plotTop, plot.width(), plot.height() + 1);
  cairo_clip(cr);
  setSourceColor(cr, colors.foreground);
  const int lastPoint = static_cast<int>(spectrum.size()) - 1;
  // d is the Hz between neighbouring points. Only the points covering the visible range are drawn,
  // reaching one step past each edge so that the line meets the clip. Example: band 0..4000 with
  // 401 points gives d = 10, and view 1000..2000 draws points 100 to 200.
  const double d = static_cast<double>(band.hi - band.lo) / lastPoint;
  const int first = static_cast<int>(std::floor((plot.lo - band.lo) / d));
  const int last = std::min(static_cast<int>(std::ceil((plot.hi - band.lo) / d)), lastPoint);
  // Levels are fractions of the plot height above its floor row; a level beyond 0..1 runs past the
  // plot and is clipped.
  const float bottom = static_cast<float>(plot.h - plotBottomGap);
  const float height = static_cast<float>(plot.height());
  for (int i = first; i <= last; ++i) {
    const float level = spectrum[static_cast<std::size_t>(i)];
    // A value that is not a number would put cairo into an error state; it shows as the floor.
    const float y = bottom - (std::isfinite(level) ? level : 0.0f) * height;
    const double x = plot.x(i * d + band.lo);
    if (i == first) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace

void paintBandScope(cairo_t* cr, int w, int h, ReceiverBand band, const ScopeRow& spectrum,
                    std::optional<int> marker, bool running, CanvasColors colors,
                    std::optional<ReceiverBand> view) {
  const std::optional<Plot> plot = plotFor(w, h, band, view);
  if (!plot) return;
  cairo_set_font_size(cr, fontSize);
  cairo_set_line_width(cr, 1.0);
  drawGrid(cr, *plot, colors);
  drawTicks(cr, *plot, band, view.has_value(), colors);
  if (running) drawTrace(cr, *plot, band, spectrum, colors);
  // The marker is drawn only inside the visible range, in the accent as readableAccent returns it
  // at markerContrast.
  if (marker && *marker >= plot->lo && *marker <= plot->hi) {
    const double x = plot->x(*marker);
    setSourceColor(cr, readableAccent(colors.accent, colors, markerContrast));
    cairo_move_to(cr, x + 0.5, plotTop);
    cairo_line_to(cr, x + 0.5, h - plotBottomGap);
    cairo_stroke(cr);
  }
}

std::optional<int> bandScopeFrequencyAt(int w, int h, int x, int y, ReceiverBand band,
                                        std::optional<ReceiverBand> view) {
  const std::optional<Plot> plot = plotFor(w, h, band, view);
  if (!plot || !insidePlot(*plot, x, y)) return std::nullopt;
  // The linear inverse of Plot::x, rounded to a whole Hz and kept below band.hi. Example: w = 438
  // gives width 400, and x = 214 on 0..4000 yields 2000. The right edge yields 3999, not 4000.
  const double fraction = static_cast<double>(x - plotLeft) / plot->width();
  const double hz = plot->lo + std::round(fraction * (plot->hi - plot->lo));
  return static_cast<int>(std::min(hz, static_cast<double>(band.hi) - 1));
}

std::uint64_t bandScopeChannelAt(int w, int h, int x, int y, ReceiverBand band,
                                 const std::vector<Channel>& channels,
                                 std::optional<ReceiverBand> view) {
  const std::optional<Plot> plot = plotFor(w, h, band, view);
  if (!plot || !insidePlot(*plot, x, y)) return 0;
  std::uint64_t nearest = 0;
  double nearestDistance = hitDistance;
  for (const Channel& channel : channels) {
    const int f = channel.frequency;
    // Channels outside the visible range, or at or above band.hi, are skipped.
    if (f < plot->lo || f >= band.hi || f > plot->hi) continue;
    const double distance = std::abs(std::round(plot->x(f)) - x);
    // The comparison is strict, so of channels at equal distance the first in the list wins. When
    // none lies within hitDistance, the result stays 0.
    if (distance < nearestDistance) {
      nearest = channel.id;
      nearestDistance = distance;
    }
  }
  return nearest;
}

std::string frequency(int hz, bool plus) {
  // Zero never gets a plus; negative values keep the minus that to_string writes.
  std::string text = plus && hz > 0 ? "+" : "";
  text += std::to_string(hz);
  return text;
}

}  // namespace kestrune
