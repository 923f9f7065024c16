// Cost of the two display jobs that run on the GUI thread at every view change: a full
// SignalDisplay::project of 1024 columns onto 1400 rows, and a full bandmap overlay at
// 1920 x 1080 with 128 labelled channels. Build in Release; the target is well under 5 ms each.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <cairo.h>

#include "cairo_display/label_placement.h"
#include "cairo_display/signal_display.h"
#include "cpu_clock.h"
#include "labelled_band.h"

namespace kestrune {
namespace {

using kestrune::bench::threadCpuSeconds;

constexpr int projectRows = 1400;
constexpr int overlayWidth = 1920;
constexpr int overlayHeight = 1080;
constexpr int repeats = 200;
constexpr int labelledChannels = 128;

struct Timing {
  double medianMs = 0.0;
  double worstMs = 0.0;
};

// The call with 0 runs once untimed. Then 200 runs are timed in thread CPU time, so sleeping or
// waiting does not count. After sorting, the median is element 100 of 200, and the worst is the
// last.
template <typename Job>
Timing measure(Job job) {
  job(0);  // first touch of fresh memory
  std::vector<double> ms;
  for (int i = 1; i <= repeats; ++i) {
    const double start = threadCpuSeconds();
    job(i);
    ms.push_back((threadCpuSeconds() - start) * 1e3);
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

// A full history of one bin layout: noise with a few carriers.
SignalDisplay fullHistory(WaterfallBins bins, RadioHz origin) {
  SignalDisplay display;
  display.configure(WaterfallSettings{});
  std::mt19937 random(1);
  std::uniform_int_distribution<int> level(0, 255);
  std::vector<std::uint8_t> rows;
  for (int column = 0; column < SignalDisplay::historyColumns; ++column) {
    for (int b = 0; b < bins.binCount; ++b)
      rows.push_back(static_cast<std::uint8_t>(level(random)));
  }
  display.append(bins, rows, origin);
  return display;
}

void benchProject(const char* name, WaterfallBins bins, ReceiverBand band, int hzPerPixel) {
  SignalDisplay display = fullHistory(bins, 0);
  const int span = projectRows * hzPerPixel;
  // Centres the view when the band is wider than the rows cover, and otherwise starts at band.lo.
  // For audio at 2 Hz a row the span is 2800 Hz, under the 2900 Hz band, so start = (100 + 3000 −
  // 2800) / 2 = 150. For I/Q at 8 Hz a row, start = −11200 / 2 = −5600.
  const int start = band.hi - band.lo > span ? (band.lo + band.hi - span) / 2 : band.lo;
  std::uint64_t checksum = 0;
  const Timing t = measure([&](int i) {
    // Alternate the view by one row so that every call rebuilds the whole picture.
    display.project({0, projectRows, start + (i % 2) * hzPerPixel, hzPerPixel}, band, projectRows,
                    0);
    // Reads one pixel per call, at a stride of 977, into a printed sum, so each projection's
    // output feeds the result.
    checksum += display.pixels()[static_cast<std::size_t>(i) * 977 % display.pixels().size()].g;
  });
  std::printf("project %-44s median %6.2f ms  worst %6.2f ms  (check %llu)\n", name, t.medianMs,
              t.worstMs, static_cast<unsigned long long>(checksum));
}

void benchOverlay(const char* name, BandmapLabelMode mode) {
  BandmapLayout layout;
  layout.historyLeft = 24;
  layout.historyRight = 1560;
  layout.labelsLeft = 1630;
  layout.labelsRight = overlayWidth;
  layout.view = {0, overlayHeight, 100, 3};
  layout.origin = 14'024'400;
  const ReceiverBand band{100, 3000, 500};
  const std::vector<Channel> channels = labelledBand(layout, labelledChannels);
  BandmapLabelOptions options;
  options.mode = mode;
  options.show599 = true;
  options.cwSegment = std::pair{100, 2000};
  options.decodeRange = std::pair{300, 2600};
  const CanvasColors colors{0x102027, 0xE8EEF1, 0x3D8BFD};
  SignalDisplay display;
  display.append({0, 4, 10.0}, std::vector<std::uint8_t>(4), 0);

  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, overlayWidth, overlayHeight);
  // Placement is counted once, outside the timing, for the printed label count only.
  const std::size_t placed = placeBandmapLabels(layout, channels, 7, options).size();
  const Timing t = measure([&](int) {
    // Each timed run includes creating the context, clearing the surface to transparent, drawing
    // with OVER and the final flush.
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    display.paintOverlay(cr, layout, band, channels, 7, true, options, colors);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  });
  std::printf("overlay %-44s median %6.2f ms  worst %6.2f ms  (%zu of %d labels placed)\n", name,
              t.medianMs, t.worstMs, placed, labelledChannels);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace kestrune

int main() {
  using namespace kestrune;
  // 48 kHz with a 4096-point FFT: 11.7 Hz bins.
  constexpr double binHz = 48000.0 / 4096.0;
  benchProject("audio 100..3000 Hz, 2 Hz/row (interpolated)", {8, 249, binHz}, {100, 3000, 500}, 2);
  benchProject("I/Q 48 kHz, 8 Hz/row (interpolated)", {-2048, 4096, binHz}, {-24000, 24000, 5000},
               8);
  benchProject("I/Q 48 kHz, 34 Hz/row (3 bins a row)", {-2048, 4096, binHz}, {-24000, 24000, 5000},
               34);
  // 137 Hz × 1400 rows = 191800 Hz, just under the 192000 Hz band, so the view starts at −95900
  // and covers nearly all of it.
  benchProject("I/Q 192 kHz, 137 Hz/row (whole band)", {-2048, 4096, 4 * binHz},
               {-96000, 96000, 20000}, 137);
  benchOverlay("1920 x 1080, raw text", BandmapLabelMode::RawText);
  benchOverlay("1920 x 1080, all calls", BandmapLabelMode::AllCalls);
  return 0;
}
