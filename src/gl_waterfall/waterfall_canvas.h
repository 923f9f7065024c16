// The waterfall window: the signal display's history picture as an OpenGL texture with the
// bandmap overlay, drawn by a cairo painter, blended over it. Only new history columns cross to
// the GPU; the overlay is rendered again only when it was marked dirty, the window was resized
// or its colours changed; history repaints come at most once per 33 ms. GUI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <GL/gl.h>
#include <cairo.h>
#include <wx/glcanvas.h>
#include <wx/timer.h>

#include "cairo_display/bandmap_layout.h"
#include "cairo_display/canvas_colors.h"
#include "cairo_display/signal_display.h"
#include "gl_waterfall/frame_plan.h"
#include "gl_waterfall/overlay_tiles.h"
#include "platform/steady_clock.h"
#include "settings/app_settings.h"

namespace kestrune {

// Paints the overlay on a transparent ARGB32 surface of the canvas's client size; what it draws
// (premultiplied alpha) lies over the history.
using OverlayPainter = std::function<void(cairo_t*, CanvasColors)>;

// Where tests and benchmarks reach into a frame. Empty members take the real thing.
struct WaterfallCanvasProbes {
  SteadyNow now;
  // Stands in for the driver's GL_MAX_TEXTURE_SIZE.
  std::function<int()> maxTextureSize;
  // Called with the context current once the frame is drawn into the back buffer, just before
  // the buffers are swapped.
  std::function<void()> beforeSwap;
};

struct OverlayTile {
  GLuint texture = 0;
  OverlayTileRect rect;
};

class WaterfallCanvas : public wxGLCanvas {
 public:
  WaterfallCanvas(wxWindow* parent, SignalDisplay& display, OverlayPainter overlayPainter,
                  WaterfallCanvasProbes probes = {});
  ~WaterfallCanvas() override;

  // New geometry or band: the overlay is rendered again and the window repainted.
  void setView(const BandmapLayout& layout, ReceiverBand band);
  // Something the overlay shows changed.
  void refreshOverlay();
  // New history columns were appended: repaint now or when 33 ms have passed since the last frame.
  void refreshHistory();

  const std::vector<OverlayTile>& overlayTiles() const { return tiles; }
  // Milliseconds until the delayed history repaint, 0 when none is pending.
  int pendingRepaintMs() const;

 private:
  void paint(wxPaintEvent& event);
  void paintFailure(wxDC& dc);
  CanvasColors frameColors() const;
  void uploadHistory(int rows);
  void uploadOverlay(OverlaySize size, CanvasColors colors);
  void retile(OverlaySize size);
  void renderOverlay(OverlaySize size, CanvasColors colors);
  void drawHistory(double scale);
  void drawOverlayTiles();
  SteadyTime now() const;
  int queryMaxTextureSize() const;

  SignalDisplay& display;
  OverlayPainter overlayPainter;
  WaterfallCanvasProbes probes;
  BandmapLayout layout;
  ReceiverBand band = audioReceiverBand;
  std::unique_ptr<wxGLContext> context;
  wxTimer repaintTimer;
  SteadyTime lastPaint{};
  GLuint historyTexture = 0;
  int maxTextureSize = 0;
  UploadedHistory uploaded;
  std::vector<OverlayTile> tiles;
  OverlaySize tiledSize;
  CanvasColors overlayColors{0xF8FAFA, 0x19363C, 0x9C5A17};
  bool overlayDirty = true;
  bool sizeWarned = false;
};

}  // namespace kestrune
