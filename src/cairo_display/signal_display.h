// The waterfall history and its picture: the last 1024 spectrum rows the receiver produced, each
// with its own bin layout and radio origin, mapped onto the pixel rows of a frequency view and
// coloured through a palette made from the waterfall appearance settings. Time runs
// horizontally (one ring slot per row, newest at the right), frequency vertically (higher at
// the top). The history keeps raw levels, so zoom, band, origin or palette changes re-project
// it without loss. GUI thread only; no window, no locks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <cairo.h>

#include "cairo_display/bandmap_label_options.h"
#include "cairo_display/bandmap_layout.h"
#include "cairo_display/canvas_colors.h"
#include "receiver_records/channel.h"
#include "receiver_records/waterfall_bins.h"
#include "settings/app_settings.h"

namespace kestrune {

// One pixel of the palette and the picture, in OpenGL RGBA byte order.
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  bool operator==(const Rgba&) const = default;
};

// The waterfall appearance; the three numbers run 0..100 with 50 as neutral.
struct WaterfallSettings {
  int brightness = 50;
  int contrast = 50;
  int gamma = 50;
  bool color = true;  // the colour scale; false: the cyan scale

  bool operator==(const WaterfallSettings&) const = default;
};

// Where the ring's columns go on screen: the older stretch (from the end of the ring once it
// wrapped), then the recent one ending at the right edge. One column per window unit.
struct HistorySpans {
  int olderX = 0;
  int olderColumn = 0;
  int olderWidth = 0;
  int recentX = 0;
  int recentColumn = 0;
  int recentWidth = 0;

  bool operator==(const HistorySpans&) const = default;
};

class SignalDisplay {
 public:
  static constexpr int historyColumns = 1024;

  struct Column {
    std::vector<std::uint8_t> levels;  // level k belongs to bin bins.firstBin + k
    WaterfallBins bins;
    RadioHz origin = 0;  // radio frequency of offset 0 when the row was taken; 0 = none
  };

  // The view a picture was made for.
  struct Projection {
    double firstRowHz = 0.0;  // offset at the centre of pixel row 0
    double rowHz = 0.0;       // Hz per pixel row
    ReceiverBand band;        // offsets that may carry data
    int rows = 0;
    RadioHz origin = 0;
  };

  // Which bins feed one pixel row: with weight 0 the largest level of bins first..last, with a
  // weight above 0 the interpolation between bins first and last.
  struct RowSample {
    std::int64_t first = 0;
    std::int64_t last = -1;
    double weight = 0.0;
  };

  // Stores each row of `rows` (whole rows of bins.binCount levels, oldest first) as the next
  // column, drawing it at once when a picture exists. `origin` is the radio frequency of offset
  // 0 when the rows were taken (0 = none).
  void append(WaterfallBins bins, const std::vector<std::uint8_t>& rows, RadioHz origin);
  // Empties the history and paints the picture with palette entry 0.
  void clear();
  // Records the absolute range of the history (offsets plus origin); clears the history when
  // the new range does not overlap the old one or the origin appears or vanishes.
  void setRange(WaterfallRange range, RadioHz origin);
  // Rebuilds the palette; the next project() redraws the whole picture.
  void configure(WaterfallSettings settings);
  // Makes the picture match the view: `rows` pixel rows (at least 1, device pixels) showing
  // `view`, with offsets outside `band` empty, for a view at radio origin `origin`. Nothing is
  // redrawn when nothing changed.
  void project(FrequencyView view, ReceiverBand band, int rows, RadioHz origin);
  // Where the ring's columns go between window columns `left` and `right`.
  HistorySpans historySpans(int left, int right) const;

  // Draws the ruler, scroll indicator, CW segment, marker, dots, labels and the idle hint over
  // the waterfall; `selectedId` 0 = none; `running` = the receiver has an input open. Defined
  // with the overlay (bandmap_overlay.cpp).
  void paintOverlay(cairo_t* cr, const BandmapLayout& layout, ReceiverBand band,
                    const std::vector<Channel>& channels, std::uint64_t selectedId, bool running,
                    const BandmapLabelOptions& options, CanvasColors colors) const;

  // The picture: rows x 1024 pixels, row-major; ring slot n of pixel row i is at i * 1024 + n.
  const std::vector<Rgba>& pixels() const { return pixels_; }
  const std::array<Rgba, 256>& palette() const { return palette_; }
  const std::optional<Projection>& projection() const { return projection_; }
  const Column& column(int slot) const { return columns_[static_cast<std::size_t>(slot)]; }
  int writeIndex() const { return writeIndex_; }        // ring slot of the next column
  int count() const { return count_; }                  // columns held, 0..1024
  std::uint64_t appended() const { return appended_; }  // columns since the last clear
  std::uint64_t rebuilds() const { return rebuilds_; }  // raised at every reset or rebuild

 private:
  void updateRowSamples(const Column& column);
  void projectColumn(int slot);
  void projectAll();
  void projectColumns(int begin, int end);
  void fillEmpty();

  std::array<Column, historyColumns> columns_;
  std::optional<WaterfallRange> historyRange_;
  bool historyOnRf_ = false;
  std::vector<Rgba> pixels_;
  std::optional<Projection> projection_;
  std::vector<RowSample> rowSamples_;
  double sampledBinHz_ = 0.0;
  RadioHz sampledOrigin_ = 0;
  std::array<Rgba, 256> palette_{};
  int writeIndex_ = 0;
  int count_ = 0;
  std::uint64_t appended_ = 0;
  std::uint64_t rebuilds_ = 0;
};

}  // namespace kestrune
