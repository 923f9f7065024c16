/*
 * Makes the per-frame waterfall decisions from counters, sizes and times alone, so they can be
 * checked without OpenGL.
 */
#include "gl_waterfall/frame_plan.h"

#include <algorithm>
#include <cmath>

namespace kestrune {

std::chrono::milliseconds historyRepaintDelay(SteadyTime lastPaint, SteadyTime now) {
  // Rounding up keeps a repaint from coming early: a paint 10.4 ms ago leaves 22.6 ms, which
  // becomes 23.
  return std::chrono::ceil<std::chrono::milliseconds>(lastPaint + historyRepaintInterval - now);
}

HistoryUpload planHistoryUpload(const UploadedHistory& uploaded, const DisplayHistory& now,
                                int columns) {
  HistoryUpload plan;
  // A change in row count outranks a rebuild, and a rebuild outranks new columns.
  if (now.rows != uploaded.rows) {
    plan.kind = HistoryUpload::Kind::Define;
  } else if (now.rebuilds != uploaded.rebuilds) {
    plan.kind = HistoryUpload::Kind::Replace;
  } else if (now.appended != uploaded.appended) {
    plan.kind = HistoryUpload::Kind::Columns;
    // More new columns than slots: every slot once.
    const int fresh = static_cast<int>(std::min<std::uint64_t>(
        now.appended - uploaded.appended, static_cast<std::uint64_t>(columns)));
    const int beforeWrite = std::min(fresh, now.writeIndex);
    if (fresh > beforeWrite) {
      // With 1024 slots, writeIndex 3 and 5 new columns, the runs are {1022, 2} and then {0, 3}.
      plan.runs[plan.runCount++] = {columns - (fresh - beforeWrite), fresh - beforeWrite};
    }
    if (beforeWrite > 0) plan.runs[plan.runCount++] = {now.writeIndex - beforeWrite, beforeWrite};
  }
  return plan;
}

OverlayWork planOverlayWork(bool dirty, OverlaySize size, OverlaySize tiledSize,
                            CanvasColors colors, CanvasColors renderedColors) {
  if (size != tiledSize) return OverlayWork::RetileAndRender;
  if (dirty || colors != renderedColors) return OverlayWork::Render;
  return OverlayWork::Nothing;
}

// 101 units at scale 1.5 give 151.5, which rounds to 152.
int physicalPixels(int units, double scale) { return static_cast<int>(std::lround(units * scale)); }

}  // namespace kestrune
