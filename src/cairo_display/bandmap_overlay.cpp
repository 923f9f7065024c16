// SignalDisplay::paintOverlay: everything drawn over the waterfall history.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "cairo_display/bandmap_overlay.h"
#include "cairo_display/band_scope.h"
#include "cairo_display/label_placement.h"
#include "cairo_display/source_color.h"

namespace kestrune {
namespace {

// Contrast ratios passed to readableAccent: marks and strips use the lower one, text the higher.
constexpr double markContrast = 3.0;
constexpr double textContrast = 4.5;

// Fixed colours. Most pass through readableAccent against the canvas colours before use; the badge
// and hint colours are drawn as they stand.
constexpr std::uint32_t decodeRangeColor = 0x9870D6;
constexpr std::uint32_t cwSegmentColor = 0x53B88D;
constexpr std::uint32_t callsignColor = 0x13605B;
constexpr std::uint32_t badgeFill = 0xF3DBE8;
constexpr std::uint32_t badgeText = 0x733B61;
constexpr std::uint32_t hintColor = 0xAEC8D4;

constexpr double fontSize = 11.0;
constexpr int baselineBelowCentre = 4;  // text baseline below a mark's row
constexpr double hintFontSize = 22.0;
constexpr const char* hintText = "START THE RECEIVER TO VIEW LIVE SIGNALS";
constexpr const char* badgeLabel = "599";

// Scroll indicator: a strip centred in the margin left of the history, the decoder range
// beside it.
constexpr int scrollMinimumHistory = 6;
constexpr int stripWidth = 4;
constexpr int rangeLeft = 3;  // from the strip's centre
constexpr int rangeRight = 5;
// The thumb never shrinks below this many rows unless the strip itself is shorter.
constexpr int minimumThumb = 8;
constexpr double stripAlpha = 0.18;
constexpr double thumbAlpha = 0.7;

// Ruler.
constexpr int rulerRows = 40;  // major ticks at least this many rows apart
constexpr int majorTick = 7;
constexpr int minorTick = 4;
constexpr double majorAlpha = 0.6;
constexpr double minorAlpha = 0.35;
constexpr int rulerLabelGap = 10;
constexpr int rulerLabelRows = 15;  // a ruler label needs this many rows below the previous one
// Baselines of ruler labels stay this far inside the view.
constexpr int rulerLabelTopInset = 9;
constexpr int rulerLabelBottomInset = 3;

// Label column, relative to labelsLeft.
constexpr int dotX = 12;
constexpr double dotRadius = 4.0;
constexpr double ringRadius = 6.0;
constexpr int leaderStart = 16;
constexpr int leaderBend = 18;
constexpr int leaderEnd = 20;
constexpr double leaderAlpha = 0.5;
constexpr int textX = 22;
constexpr int badgeTextX = 24;
constexpr int badgeWidth = 25;
constexpr int badgeHeight = 14;
constexpr int textAfterBadge = 52;
constexpr int labelRightInset = 14;
constexpr int cwStripWidth = 3;  // left of the label column

// Idle hint: margins kept free around it in the history area.
constexpr int hintSideMargins = 24;
constexpr int hintRowMargins = 4;

// Rows from top up to, but not including, bottom: the view's rows.
struct Area {
  int top = 0;
  int bottom = 0;
  int height() const { return bottom - top; }
};

// Each decoder state handled here gets its own dot colour; any other state gets the default one.
std::uint32_t stateColor(keyloom_state state) {
  switch (state) {
    case 0:
      return 0x9A6400;
    case 2:
      return 0x008365;
    case 3:
      return 0x77549E;
    case 4:
      return 0x2869B1;
    default:
      return 0x677783;
  }
}

long nearest(double value) { return std::lround(value); }

void fillRect(cairo_t* cr, double x, double y, double w, double h, std::uint32_t color,
              double alpha = 1.0) {
  setSourceColor(cr, color, alpha);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// The half pixel centres the 1-pixel line on row y.
void horizontalLine(cairo_t* cr, double x1, double x2, int y, std::uint32_t color,
                    double alpha = 1.0) {
  setSourceColor(cr, color, alpha);
  cairo_move_to(cr, x1, y + 0.5);
  cairo_line_to(cr, x2, y + 0.5);
  cairo_stroke(cr);
}

void drawText(cairo_t* cr, double x, double y, const std::string& text, std::uint32_t color) {
  setSourceColor(cr, color);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

// The scroll indicator: a strip for the whole band, the visible part and the decoder range.
void drawScrollIndicator(cairo_t* cr, const BandmapLayout& layout, Area area, ReceiverBand band,
                         const BandmapLabelOptions& options, CanvasColors colors) {
  const FrequencyView& view = layout.view;
  const int hL = layout.historyLeft;
  const int x = hL / 2;
  const double bandSpan = static_cast<double>(band.hi) - band.lo;
  // viewSpan is the Hz between the view's bottom and top rows, and viewTop is the offset of its
  // top row. room is how far the view can scroll inside the band.
  const double viewSpan = static_cast<double>(area.bottom - 1 - area.top) * view.hzPerPixel;
  const double viewTop = viewSpan + view.startHz;
  const double room = bandSpan - viewSpan;
  int thumbTop = area.top;
  int thumb = area.height();
  if (room > 0) {
    // The thumb's share of the strip is the view's share of the band. Its position counts down
    // from the band's top. Example: band 0..4000 with 400 rows at 8 Hz per pixel gives viewSpan
    // 3192, room 808 and a 319-row thumb. startHz 200 puts viewTop at 3392, 608 Hz below the top,
    // so the thumb starts 61 rows down. When the view covers the whole band, the thumb fills the
    // strip.
    thumb =
        static_cast<int>(std::clamp<long>(nearest(viewSpan / bandSpan * area.height()),
                                          std::min(minimumThumb, area.height()), area.height()));
    thumbTop = area.top + static_cast<int>(nearest(std::clamp(band.hi - viewTop, 0.0, room) / room *
                                                   (area.height() - thumb)));
  }
  fillRect(cr, x - stripWidth / 2, area.top, stripWidth, area.height(), colors.foreground,
           stripAlpha);
  fillRect(cr, x - stripWidth / 2, thumbTop, stripWidth, thumb, colors.foreground, thumbAlpha);
  // The decoder range is drawn only when a range is set and the margin reaches past the strip's
  // centre plus rangeLeft; the range is clipped to the band.
  if (hL <= x + rangeLeft || !options.decodeRange) return;
  const int lo = std::max(options.decodeRange->first, band.lo);
  const int hi = std::min(options.decodeRange->second, band.hi);
  if (lo >= hi) return;
  // High frequencies stand at the top, so y1 comes from the range's high edge and y2 from its low
  // edge. y2 lies at least one row below y1, so even a narrow range shows, and the bar is cut at
  // historyLeft.
  const int y1 =
      std::min<int>(area.top + nearest((band.hi - hi) / bandSpan * area.height()), area.bottom - 1);
  const int y2 =
      std::max<int>(area.top + nearest((band.hi - lo) / bandSpan * area.height()), y1 + 1);
  fillRect(cr, x + rangeLeft, y1, std::min(x + rangeRight, hL) - (x + rangeLeft), y2 - y1,
           readableAccent(decodeRangeColor, colors, markContrast));
}

// A radio frequency in kilohertz: 14025500 is "14025.5", 7000000 is "7000".
std::string kilohertz(RadioHz hz) {
  // Working on the magnitude keeps the digits right for negative values. Adding 1000 to the
  // remainder and dropping the leading 1 pads it to three digits before trailing zeros are
  // trimmed. Example: 7000050 gives rest 50, then "050", then "05", so the text is "7000.05".
  const RadioHz magnitude = std::abs(hz);
  std::string text = hz < 0 ? "-" : "";
  text += std::to_string(magnitude / 1000);
  if (const RadioHz rest = magnitude % 1000; rest != 0) {
    std::string digits = std::to_string(rest + 1000).substr(1);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += '.';
    text += digits;
  }
  return text;
}

// Tick spacing of the ruler: major ticks 10, 20, 50, 100, ... Hz apart, at least 40 rows.
std::int64_t majorSpacing(int hzPerPixel) {
  // target is the Hz that 40 rows cover. e grows by tens until 50e reaches it, and then the
  // smallest of 10e, 20e and 50e at or above target is chosen. Example: 8 Hz per pixel gives
  // target 320, e = 10 and major ticks 500 Hz, or 62.5 rows, apart.
  const std::int64_t target = std::int64_t{rulerRows} * hzPerPixel;
  std::int64_t e = 1;
  while (50 * e < target) e *= 10;
  if (target <= 10 * e) return 10 * e;
  if (target <= 20 * e) return 20 * e;
  return 50 * e;
}

std::int64_t floorMultiple(std::int64_t value, std::int64_t step) {
  // Division truncates toward zero, so for a negative value `below` can lie above it and steps
  // down once: -350 with step 100 gives -400.
  const std::int64_t below = value / step * step;
  return below > value ? below - step : below;
}

void drawRuler(cairo_t* cr, const BandmapLayout& layout, Area area, ReceiverBand band,
               CanvasColors colors) {
  const FrequencyView& view = layout.view;
  const int hR = layout.historyRight;
  const std::int64_t major = majorSpacing(view.hzPerPixel);
  // Four minor ticks lie between major ones.
  const std::int64_t minor = major / 5;
  const RadioHz origin = layout.origin;
  // With an origin, ticks are laid at round radio frequencies (origin plus offset) and turned back
  // into offsets only to find their row. low and high cover the part of the band inside the view.
  const std::int64_t viewTop =
      std::int64_t{area.bottom - 1 - area.top} * view.hzPerPixel + view.startHz;
  const RadioHz low = origin + std::max(view.startHz, band.lo);
  const RadioHz high = origin + std::min<std::int64_t>(band.hi, viewTop);
  // Starts one label gap above the view, so the first major tick always gets a label.
  int previousLabel = area.top - rulerLabelRows;
  // Walks downward from the highest minor multiple in view, so rows grow and each label's baseline
  // can be compared with the one above it.
  for (RadioHz f = floorMultiple(high, minor); f >= low; f -= minor) {
    const int y = view.yAt(static_cast<int>(f - origin));
    const bool isMajor = f % major == 0;
    horizontalLine(cr, hR, hR + (isMajor ? majorTick : minorTick), y, colors.foreground,
                   isMajor ? majorAlpha : minorAlpha);
    if (!isMajor) continue;
    const int highest = area.top + rulerLabelTopInset;
    // The baseline is kept between the view's top and bottom insets; the max keeps that range
    // valid in a very short view.
    const int ly = std::clamp(y + baselineBelowCentre, highest,
                              std::max(area.bottom - rulerLabelBottomInset, highest));
    // A label closer than rulerLabelRows below the previous one is skipped, though its tick stays.
    if (ly - previousLabel < rulerLabelRows) continue;
    previousLabel = ly;
    const std::string label =
        origin != 0 ? kilohertz(f) : frequency(static_cast<int>(f), band.lo < 0);
    drawText(cr, hR + rulerLabelGap, ly, label, colors.foreground);
  }
}

void drawCwSegment(cairo_t* cr, const BandmapLayout& layout, Area area,
                   const BandmapLabelOptions& options, CanvasColors colors) {
  if (!options.cwSegment) return;
  // The segment's high edge gives the upper row. The + 1 includes the low edge's own row, and both
  // rows are cut to the view.
  const int yTop = std::max(layout.view.yAt(options.cwSegment->second), area.top);
  const int yBottom = std::min(layout.view.yAt(options.cwSegment->first) + 1, area.bottom);
  if (yBottom <= yTop) return;
  fillRect(cr, layout.labelsLeft - cwStripWidth, yTop, cwStripWidth, yBottom - yTop,
           readableAccent(cwSegmentColor, colors, markContrast));
}

void drawMarker(cairo_t* cr, const BandmapLayout& layout, Area area,
                const std::vector<Channel>& channels, std::uint64_t selectedId,
                const BandmapLabelOptions& options, CanvasColors colors) {
  // A pinned frequency wins over the selected channel. A selected id that is not in the list draws
  // no marker.
  std::optional<int> hz = options.pinnedOffset;
  if (!hz && selectedId != 0) {
    const auto selected = std::find_if(channels.begin(), channels.end(),
                                       [&](const Channel& c) { return c.id == selectedId; });
    if (selected != channels.end()) hz = selected->frequency;
  }
  if (!hz) return;
  const int y = layout.view.yAt(*hz);
  if (y < area.top || y >= area.bottom) return;
  // The line crosses the ruler and the gap, from historyRight to labelsLeft.
  horizontalLine(cr, layout.historyRight, layout.labelsLeft, y,
                 readableAccent(colors.accent, colors, markContrast));
}

// Raw text from the first shown character on, its callsigns in their own colour.
void drawRawText(cairo_t* cr, double x, double y, const Channel& channel, std::size_t shown,
                 CanvasColors colors) {
  // Draws the last `shown` characters of the text, starting at off. Spans are taken in list order
  // and clamped to the text. A span that ends before off is skipped, and one that starts before
  // off colours only its remaining part. Each piece is converted to UTF-8 and drawn from the
  // current point, which cairo_show_text advances.
  const std::wstring_view text = channel.text;
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t off = length - static_cast<std::int64_t>(shown);
  const std::uint32_t callsign = readableAccent(callsignColor, colors, textContrast);
  cairo_move_to(cr, x, y);
  const auto piece = [&](std::int64_t end, std::uint32_t color) {
    setSourceColor(cr, color);
    cairo_show_text(cr, decodedUtf8(text.substr(static_cast<std::size_t>(off),
                                                static_cast<std::size_t>(end - off)))
                            .c_str());
    off = end;
  };
  for (const CallsignSpan& span : channel.spans) {
    const std::int64_t s = std::clamp<std::int64_t>(span.offset, 0, length);
    const std::int64_t t = std::clamp<std::int64_t>(span.offset + span.length, s, length);
    if (off < s) piece(s, colors.foreground);
    if (off < t) piece(t, callsign);
  }
  if (off < length) piece(length, colors.foreground);
}

void drawLabelText(cairo_t* cr, const BandmapLayout& layout, const BandmapLabelPlacement& place,
                   const Channel& channel, std::uint64_t selectedId,
                   const BandmapLabelOptions& options, CanvasColors colors) {
  const int lL = layout.labelsLeft;
  const int ly = place.labelY;
  int x = lL + textX;
  // The 599 badge takes the first columns and pushes the caption right to textAfterBadge.
  const bool badge = options.show599 && channel.reportHeard;
  if (badge) {
    fillRect(cr, lL + textX, ly - badgeHeight / 2, badgeWidth, badgeHeight, badgeFill);
    drawText(cr, lL + badgeTextX, ly + baselineBelowCentre, badgeLabel, badgeText);
    x = lL + textAfterBadge;
  }
  const std::wstring_view caption = bandmapCaption(channel, options.mode);
  // A channel's own colour is used only for verified-call captions, and only when it is not
  // plainChannelColor.
  const std::uint32_t color =
      options.mode == BandmapLabelMode::VerifiedCalls && channel.color != plainChannelColor
          ? readableAccent(channel.color, colors, textContrast)
          : colors.foreground;
  const int width = (layout.labelsRight - labelRightInset) - x;
  const int baseline = ly + baselineBelowCentre;
  // A selected channel with neither caption nor badge shows its offset instead, such as "1234 Hz",
  // so its label is not blank.
  if (caption.empty() && channel.id == selectedId && !badge) {
    const std::wstring hz = std::to_wstring(channel.frequency) + L" Hz";
    drawText(cr, x, baseline, decodedUtf8(fitCaption(cr, hz, width, false)), color);
    return;
  }
  const bool raw = options.mode == BandmapLabelMode::RawText;
  // fitCaption cuts the caption to the width left after any badge. In raw mode with text,
  // drawRawText draws as many characters as were kept, taken from the end of the channel's text,
  // with callsigns coloured.
  const std::wstring_view shown = fitCaption(cr, caption, width, raw);
  if (shown.empty()) return;
  if (raw && !channel.text.empty()) {
    drawRawText(cr, x, baseline, channel, shown.size(), colors);
  } else {
    drawText(cr, x, baseline, decodedUtf8(shown), color);
  }
}

void drawLabels(cairo_t* cr, const BandmapLayout& layout, Area area,
                const std::vector<Channel>& channels, std::uint64_t selectedId,
                const BandmapLabelOptions& options, CanvasColors colors) {
  const int lL = layout.labelsLeft;
  const std::vector<BandmapLabelPlacement> placements =
      placeBandmapLabels(layout, channels, selectedId, options);
  cairo_save(cr);
  // Everything in the label column is clipped to the column, less the right inset, and to the
  // view's rows.
  cairo_rectangle(cr, lL, area.top, std::max(layout.labelsRight - labelRightInset - lL, 0),
                  area.height());
  cairo_clip(cr);
  setSourceColor(cr, colors.foreground, leaderAlpha);
  for (const BandmapLabelPlacement& place : placements) {
    // Leaders are drawn only for labels that placeBandmapLabels moved off their channel's row.
    // Each runs from the anchor row, bends, and ends on the label row.
    if (place.labelY == place.anchorY) continue;
    cairo_move_to(cr, lL + leaderStart, place.anchorY + 0.5);
    cairo_line_to(cr, lL + leaderBend, place.labelY + 0.5);
    cairo_line_to(cr, lL + leaderEnd, place.labelY + 0.5);
    cairo_stroke(cr);
  }
  const std::uint32_t ring = readableAccent(colors.accent, colors, markContrast);
  // A dot is drawn for every channel whose row is in view, whether or not it got a label, and the
  // selected channel also gets a ring. Text is drawn last, so it lies over the leaders.
  for (const Channel& channel : channels) {
    const int y = layout.view.yAt(channel.frequency);
    if (y < area.top || y >= area.bottom) continue;
    setSourceColor(cr, readableAccent(stateColor(channel.state), colors, markContrast));
    cairo_new_sub_path(cr);
    cairo_arc(cr, lL + dotX, y, dotRadius, 0, 2 * M_PI);
    cairo_fill(cr);
    if (channel.id != selectedId) continue;
    setSourceColor(cr, ring);
    cairo_new_sub_path(cr);
    cairo_arc(cr, lL + dotX, y, ringRadius, 0, 2 * M_PI);
    cairo_stroke(cr);
  }
  for (const BandmapLabelPlacement& place : placements) {
    // place.index picks the channel in `channels`.
    drawLabelText(cr, layout, place, channels[place.index], selectedId, options, colors);
  }
  cairo_restore(cr);
}

// The large hint on an empty, stopped display, shrunk to fit the history area.
void drawIdleHint(cairo_t* cr, const BandmapLayout& layout, Area area) {
  cairo_save(cr);
  cairo_set_font_size(cr, hintFontSize);
  // The outline is measured at full size and drawn scaled: metrics rounded to whole device
  // pixels would make the scaled text wider than measured and push it off centre.
  cairo_font_options_t* unhinted = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(unhinted, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, unhinted);
  cairo_font_options_destroy(unhinted);
  cairo_new_path(cr);
  cairo_move_to(cr, 0, 0);
  cairo_text_path(cr, hintText);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_path_extents(cr, &x1, &y1, &x2, &y2);
  cairo_new_path(cr);
  // An outline with no extent leaves the hint out.
  if (x2 > x1 && y2 > y1) {
    const int width = layout.historyRight - layout.historyLeft;
    // The scale never enlarges the text. It is the smallest of 1, the fit to the history width
    // less hintSideMargins, and the fit to the view height less hintRowMargins; each room is at
    // least 1 pixel.
    const double s = std::min({1.0, std::max(width - hintSideMargins, 1) / (x2 - x1),
                               std::max(area.height() - hintRowMargins, 1) / (y2 - y1)});
    // Moves to the area's centre, scales, then shifts by the path's own centre, so the scaled text
    // is centred there.
    cairo_translate(cr, layout.historyLeft + width / 2, (area.top + area.bottom) / 2);
    cairo_scale(cr, s, s);
    cairo_translate(cr, -(x1 + x2) / 2, -(y1 + y2) / 2);
    cairo_move_to(cr, 0, 0);
    cairo_text_path(cr, hintText);
    setSourceColor(cr, hintColor);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

}  // namespace

void SignalDisplay::paintOverlay(cairo_t* cr, const BandmapLayout& layout, ReceiverBand band,
                                 const std::vector<Channel>& channels, std::uint64_t selectedId,
                                 bool running, const BandmapLabelOptions& options,
                                 CanvasColors colors) const {
  const Area area{layout.view.top, layout.view.bottom};
  // Without room right of the history for the ruler and labels, or without rows, nothing is drawn.
  if (layout.labelsRight <= layout.historyRight || area.height() <= 0) return;
  if (layout.historyLeft >= scrollMinimumHistory && band.hi > band.lo) {
    drawScrollIndicator(cr, layout, area, band, options, colors);
  }
  // Clears the ruler and label columns over the view's rows before they are drawn.
  fillRect(cr, layout.historyRight, area.top, layout.labelsRight - layout.historyRight,
           area.height(), colors.background);
  // Font, size and line width are set once here for the ruler and labels; the idle hint saves the
  // context and changes them only for itself.
  selectWaterfallFont(cr);
  cairo_set_font_size(cr, fontSize);
  cairo_set_line_width(cr, 1.0);
  drawRuler(cr, layout, area, band, colors);
  drawCwSegment(cr, layout, area, options, colors);
  drawMarker(cr, layout, area, channels, selectedId, options, colors);
  if (layout.labelsLeft < layout.labelsRight) {
    drawLabels(cr, layout, area, channels, selectedId, options, colors);
  }
  // The idle hint shows only over a history at least one pixel wide, while not running and while
  // count_ is 0.
  if (layout.historyRight - layout.historyLeft >= 1 && !running && count_ == 0) {
    drawIdleHint(cr, layout, area);
  }
}

}  // namespace kestrune
