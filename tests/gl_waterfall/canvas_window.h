// A waterfall canvas alone in a frame under the test X server, with its probes in the test's
// hands: a settable clock and texture limit, a count of the overlay renders and the back buffer of
// the last frame, read just before the swap.
#pragma once

#include <GL/gl.h>
#include <cairo.h>
#include <wx/frame.h>
#include <wx/gdicmn.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "gl_waterfall/waterfall_canvas.h"

namespace kestrune::test {

// The back buffer of a frame in physical pixels; (0, 0) is the window's top left.
struct BackBuffer {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;

  // Reads the viewport of the current context's back buffer.
  void read();
  Rgba at(int x, int y) const;
};

class CanvasWindow {
 public:
  // A frame whose client area (in window units) the canvas fills; `painter` draws the overlay.
  explicit CanvasWindow(wxSize client, OverlayPainter painter = {}, int textureLimit = 16384);
  ~CanvasWindow();
  CanvasWindow(const CanvasWindow&) = delete;
  CanvasWindow& operator=(const CanvasWindow&) = delete;

  // Repaints and waits for the frame to reach the back buffer.
  bool nextFrame();

  SignalDisplay display;
  wxFrame* frame = nullptr;
  WaterfallCanvas* canvas = nullptr;
  std::chrono::steady_clock::time_point clock =
      std::chrono::steady_clock::time_point{} + std::chrono::seconds(100);
  int limit;
  int frames = 0;
  int renders = 0;
  CanvasColors renderedColors;
  BackBuffer buffer;
};

// History from x 10 to `historyRight`, a 60-unit ruler and a 30-unit label column; rows 2 to
// `bottom` at 8 Hz per row from 200 Hz.
BandmapLayout historyLayout(int historyRight, int bottom);

// The display's history picture at a row and ring slot.
Rgba historyPixel(const SignalDisplay& display, int row, int slot);

// The ring slot drawn at window column x.
int slotAt(const HistorySpans& spans, int x);

enum class ClickKeys { Plain, Shift };

// Moves the X server's pointer to `at` (physical pixels on the screen) and clicks the left button
// there, as a user would, through xdotool; whether xdotool did so in time. The toolkit still has
// to be pumped to see the click.
bool pointerClick(wxPoint at, ClickKeys keys);

}  // namespace kestrune::test
