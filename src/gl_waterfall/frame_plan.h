// The decisions of one waterfall frame that need no OpenGL: when the next history repaint may
// come, which history columns cross to the texture, whether the overlay is rendered or re-tiled,
// and the viewport in physical pixels.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "cairo_display/canvas_colors.h"
#include "platform/steady_clock.h"

namespace kestrune {

// History repaints come at most this often.
inline constexpr std::chrono::milliseconds historyRepaintInterval{33};

// How long a history repaint must wait after a frame that began at `lastPaint`, rounded up to
// whole milliseconds; zero or less means at once.
std::chrono::milliseconds historyRepaintDelay(SteadyTime lastPaint, SteadyTime now);

// What the history texture holds: its row count and the display counters it was filled at.
struct UploadedHistory {
  int rows = 0;
  std::uint64_t appended = 0;
  std::uint64_t rebuilds = 0;
};

// What the display holds now.
struct DisplayHistory {
  int rows = 0;
  std::uint64_t appended = 0;
  std::uint64_t rebuilds = 0;
  int writeIndex = 0;  // ring slot of the next column
};

// A run of ring slots [x, x + width) to upload over all rows.
struct ColumnRun {
  int x = 0;
  int width = 0;

  bool operator==(const ColumnRun&) const = default;
};

struct HistoryUpload {
  enum class Kind {
    Nothing,  // the texture is up to date
    Define,   // (re)define the texture at the new row count from the whole picture
    Replace,  // the picture was rebuilt: replace the whole texture
    Columns,  // upload only the runs below
  };
  Kind kind = Kind::Nothing;
  std::array<ColumnRun, 2> runs{};  // the wrapped end of the ring first
  int runCount = 0;

  bool operator==(const HistoryUpload&) const = default;
};

// Which part of a picture of `columns` ring slots must reach the texture.
HistoryUpload planHistoryUpload(const UploadedHistory& uploaded, const DisplayHistory& now,
                                int columns);

struct OverlaySize {
  int width = 0;
  int height = 0;

  bool operator==(const OverlaySize&) const = default;
};

enum class OverlayWork { Nothing, Render, RetileAndRender };

// A dirty overlay is rendered (re-tiled first when the size changed); a clean one is rendered
// again when the colours changed and re-tiled when the size changed.
OverlayWork planOverlayWork(bool dirty, OverlaySize size, OverlaySize tiledSize,
                            CanvasColors colors, CanvasColors renderedColors);

// A length in window units times the content scale, to the nearest physical pixel (halves away
// from zero).
int physicalPixels(int units, double scale);

}  // namespace kestrune
