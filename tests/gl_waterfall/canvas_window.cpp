/*
 * Helpers for the GL waterfall tests. CanvasWindow puts a WaterfallCanvas in its own frame and
 * gives it probes that read the window's own clock and limit fields; the beforeSwap probe copies
 * the back buffer and counts the frame. The overlay painter is wrapped so that it counts renders
 * and keeps the last colours. nextFrame asks for a repaint and pumps events until that frame
 * counter moves. The free functions map layouts and ring slots, and pointerClick clicks through
 * xdotool.
 */
#include "canvas_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_test.h"
#include "test_process.h"

namespace kestrune::test {

void BackBuffer::read() {
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  width = viewport[2];
  height = viewport[3];
  // Four bytes a pixel; sizing the vector first gives glReadPixels room for the whole viewport.
  bytes.assign(static_cast<std::size_t>(width) * height * 4, 0);
  glReadBuffer(GL_BACK);
  // Alignment 1 packs rows with no padding, matching the width × 4 stride that at() uses.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
}

Rgba BackBuffer::at(int x, int y) const {
  // GL rows run from the bottom up, so y is flipped: with height 600, y 0 reads stored row 599.
  const std::uint8_t* p = bytes.data() + (static_cast<std::size_t>(height - 1 - y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

CanvasWindow::CanvasWindow(wxSize client, OverlayPainter painter, int textureLimit)
    : limit(textureLimit) {
  frame = new wxFrame(nullptr, wxID_ANY, "waterfall", wxPoint(0, 0), wxDefaultSize);
  frame->SetClientSize(client);
  WaterfallCanvasProbes probes;
  // The probes capture `this`, so a test that changes `clock` or `limit` is seen on the canvas's
  // next call.
  probes.now = [this] { return clock; };
  probes.maxTextureSize = [this] { return limit; };
  probes.beforeSwap = [this] {
    buffer.read();
    ++frames;
  };
  // `painter` is captured by copy; an empty one is skipped, and renders are still counted.
  OverlayPainter counted = [this, painter](cairo_t* cr, CanvasColors colors) {
    ++renders;
    renderedColors = colors;
    if (painter) painter(cr, colors);
  };
  canvas = new WaterfallCanvas(frame, display, counted, probes);
  frame->Show();
  EXPECT_TRUE(pumpUntil([&] { return canvas->IsShownOnScreen(); }));
}

CanvasWindow::~CanvasWindow() {
  frame->Destroy();
  // Destroy only schedules the deletion; pumping until no top-level windows remain finishes it
  // before the next test starts.
  pumpUntil([] { return wxTopLevelWindows.empty(); });
}

bool CanvasWindow::nextFrame() {
  // The count is taken before the refresh, so only a frame drawn after it ends the wait; false if
  // none came in time.
  const int before = frames;
  canvas->Refresh(false);
  return pumpUntil([&] { return frames > before; });
}

BandmapLayout historyLayout(int historyRight, int bottom) {
  BandmapLayout layout;
  layout.historyLeft = 10;
  layout.historyRight = historyRight;
  layout.labelsLeft = historyRight + 60;
  layout.labelsRight = historyRight + 90;
  layout.view = {2, bottom, 200, 8};
  return layout;
}

Rgba historyPixel(const SignalDisplay& display, int row, int slot) {
  return display.pixels()[static_cast<std::size_t>(row) * SignalDisplay::historyColumns +
                          static_cast<std::size_t>(slot)];
}

// Columns left of recentX belong to the older span: with olderX 100, x 105 maps to olderColumn +
// 5.
int slotAt(const HistorySpans& spans, int x) {
  return x < spans.recentX ? spans.olderColumn + (x - spans.olderX)
                           : spans.recentColumn + (x - spans.recentX);
}

bool pointerClick(wxPoint at, ClickKeys keys) {
  std::vector<std::string> command{"xdotool"};
  // Shift goes down before the move and click and comes up after, so the click carries it.
  if (keys == ClickKeys::Shift) command.insert(command.end(), {"keydown", "shift"});
  command.insert(command.end(),
                 {"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "1"});
  if (keys == ClickKeys::Shift) command.insert(command.end(), {"keyup", "shift"});
  TestProcess xdotool(command, "/dev/null");
  return xdotool.waitForExit(std::chrono::seconds(10));
}

}  // namespace kestrune::test
