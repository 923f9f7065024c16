/*
 * Draws the waterfall with fixed-function OpenGL on a wxWidgets canvas. Each paint sets a
 * window-unit projection and clears to the background colour. It then brings the overlay tiles up
 * to date, projects the display's history to the view's row count and uploads only the history
 * columns the texture lacks. Last it draws the history and blends the overlay tiles over it. The
 * last upload's counters, the tiles with their rendered size and colours, and the cached texture
 * limit carry over between frames; probes can replace the clock, the texture limit and the step
 * before the swap.
 */
#include "gl_waterfall/waterfall_canvas.h"

#include <algorithm>

#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/settings.h>

#include "gl_waterfall/overlay_pixels.h"

namespace kestrune {
namespace {

// The zero ends the attribute list, which asks for a double-buffered canvas with at least 8 bits
// per colour channel.
const int canvasAttributes[] = {
    WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_MIN_RED, 8, WX_GL_MIN_GREEN, 8, WX_GL_MIN_BLUE, 8, 0};

// Below this the history texture (one texel per ring slot) does not fit.
constexpr int requiredTextureSize = SignalDisplay::historyColumns;

// The part of the history area that holds no columns yet.
constexpr GLubyte emptyHistory[] = {3, 33, 45, 255};

// Packs a colour as 0xRRGGBB without alpha, the form CanvasColors holds and paint decodes into the
// clear colour.
std::uint32_t packed(const wxColour& colour) {
  return (static_cast<std::uint32_t>(colour.Red()) << 16) |
         (static_cast<std::uint32_t>(colour.Green()) << 8) | colour.Blue();
}

void setNearestFiltering() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// Leaves the new texture bound, so the caller's next texture call goes to it.
GLuint newTexture() {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  setNearestFiltering();
  return texture;
}

void texturedQuad(double left, double top, double right, double bottom, double u0, double v0,
                  double u1, double v1) {
  glBegin(GL_QUADS);
  glTexCoord2d(u0, v0);
  glVertex2d(left, top);
  glTexCoord2d(u1, v0);
  glVertex2d(right, top);
  glTexCoord2d(u1, v1);
  glVertex2d(right, bottom);
  glTexCoord2d(u0, v1);
  glVertex2d(left, bottom);
  glEnd();
}

// Uploads from a picture whose rows lie `rowLength` pixels apart; the default row length is back
// in force afterwards for every other upload.
void uploadWithRowLength(int rowLength, const std::function<void()>& upload) {
  // A row length of 0 makes rows as long as the upload's width.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
  upload();
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};

}  // namespace

WaterfallCanvas::WaterfallCanvas(wxWindow* parent, SignalDisplay& display,
                                 OverlayPainter overlayPainter, WaterfallCanvasProbes probes)
    : wxGLCanvas(parent, wxID_ANY, canvasAttributes, wxDefaultPosition, wxDefaultSize, 0,
                 wxGLCanvasName),
      display(display),
      overlayPainter(std::move(overlayPainter)),
      probes(std::move(probes)),
      context(std::make_unique<wxGLContext>(this)) {
  // The canvas owns the timer, so the timer's events reach the handler bound below.
  repaintTimer.SetOwner(this);
  Bind(wxEVT_PAINT, &WaterfallCanvas::paint, this);
  // Refresh(false) queues a paint without erasing the background first.
  Bind(
      wxEVT_TIMER, [this](wxTimerEvent&) { Refresh(false); }, repaintTimer.GetId());
}

// The context takes its textures with it.
WaterfallCanvas::~WaterfallCanvas() = default;

void WaterfallCanvas::setView(const BandmapLayout& newLayout, ReceiverBand newBand) {
  layout = newLayout;
  band = newBand;
  // Layout and band both shape the overlay, so it is rendered again on the next paint.
  refreshOverlay();
}

void WaterfallCanvas::refreshOverlay() {
  overlayDirty = true;
  Refresh(false);
}

void WaterfallCanvas::refreshHistory() {
  // Calls while a repaint is pending add nothing: after a paint 10 ms ago, a 23 ms timer starts
  // and later calls wait on it.
  if (!IsShownOnScreen() || repaintTimer.IsRunning()) return;
  const auto delay = historyRepaintDelay(lastPaint, now());
  if (delay.count() < 1) {
    Refresh(false);
  } else {
    repaintTimer.StartOnce(static_cast<int>(delay.count()));
  }
}

int WaterfallCanvas::pendingRepaintMs() const {
  return repaintTimer.IsRunning() ? repaintTimer.GetInterval() : 0;
}

SteadyTime WaterfallCanvas::now() const {
  return probes.now ? probes.now() : std::chrono::steady_clock::now();
}

int WaterfallCanvas::queryMaxTextureSize() const {
  if (probes.maxTextureSize) return probes.maxTextureSize();
  // This needs the context to be current, so it is only reached from paint after SetCurrent.
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

CanvasColors WaterfallCanvas::frameColors() const {
  return {packed(GetBackgroundColour()), packed(GetForegroundColour()),
          packed(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT))};
}

void WaterfallCanvas::paintFailure(wxDC& dc) {
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  dc.SetTextForeground(GetForegroundColour());
  // Drawn as it stands: the canvas's own texts are not translated.
  dc.DrawText("The OpenGL waterfall could not be initialized.", 10, 10);
}

void WaterfallCanvas::paint(wxPaintEvent&) {
  wxPaintDC dc(this);
  // This paint serves any pending timed repaint; the wxPaintDC comes first because a paint handler
  // must always create one.
  repaintTimer.Stop();
  const wxSize size = GetClientSize();
  if (size.x <= 0 || size.y <= 0 || !IsShownOnScreen()) return;
  if (!context || !context->IsOK() || !SetCurrent(*context)) {
    paintFailure(dc);
    return;
  }
  // The limit is asked for once; 0 means it is not yet known.
  if (maxTextureSize == 0) maxTextureSize = queryMaxTextureSize();
  // Below the required size nothing is drawn at all, and the warning is logged only once.
  if (maxTextureSize < requiredTextureSize) {
    if (!sizeWarned) {
      wxLogWarning("%s",
                   "The OpenGL driver cannot provide the texture size needed by the waterfall.");
      sizeWarned = true;
    }
    return;
  }

  // Only frames that actually draw count toward the repaint spacing.
  lastPaint = now();
  const double scale = GetContentScaleFactor();
  // The viewport is in physical pixels, while the projection stays in window units with y growing
  // downward, so every coordinate below is in window units.
  glViewport(0, 0, physicalPixels(size.x, scale), physicalPixels(size.y, scale));
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, size.x, size.y, 0.0, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  // Modulating with the white colour set before each textured draw passes the texels through
  // unchanged.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

  const CanvasColors colors = frameColors();
  glClearColor(((colors.background >> 16) & 0xFF) / 255.0F,
               ((colors.background >> 8) & 0xFF) / 255.0F, (colors.background & 0xFF) / 255.0F,
               1.0F);
  glClear(GL_COLOR_BUFFER_BIT);

  // The overlay is drawn last so that it blends over the history.
  uploadOverlay({size.x, size.y}, colors);
  drawHistory(scale);
  drawOverlayTiles();

  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  if (probes.beforeSwap) probes.beforeSwap();
  SwapBuffers();
}

void WaterfallCanvas::drawHistory(double scale) {
  const FrequencyView& view = layout.view;
  if (view.bottom <= view.top || layout.historyRight <= layout.historyLeft) return;
  // One texture row per physical pixel of the view, between 1 and the texture limit: top 20 and
  // bottom 420 at scale 1.5 give 630 − 30 = 600 rows.
  const int rows = std::max(1, std::min(maxTextureSize, physicalPixels(view.bottom, scale) -
                                                            physicalPixels(view.top, scale)));
  display.project(view, band, rows, layout.origin);
  uploadHistory(rows);

  const HistorySpans spans = display.historySpans(layout.historyLeft, layout.historyRight);
  // Left of the oldest column the area has no history yet, so it gets a flat colour.
  if (spans.olderX > layout.historyLeft) {
    glColor4ubv(emptyHistory);
    glBegin(GL_QUADS);
    glVertex2i(layout.historyLeft, view.top);
    glVertex2i(spans.olderX, view.top);
    glVertex2i(spans.olderX, view.bottom);
    glVertex2i(layout.historyLeft, view.bottom);
    glEnd();
  }
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, historyTexture);
  glColor4ub(255, 255, 255, 255);
  const double columns = SignalDisplay::historyColumns;
  const auto span = [&](int x, int column, int width) {
    if (width == 0) return;
    // Texture u runs over the ring slots, so slot c maps to c / historyColumns; the ring's two
    // spans are drawn side by side, older first.
    texturedQuad(x, view.top, x + width, view.bottom, column / columns, 0.0,
                 (column + width) / columns, 1.0);
  };
  span(spans.olderX, spans.olderColumn, spans.olderWidth);
  span(spans.recentX, spans.recentColumn, spans.recentWidth);
}

void WaterfallCanvas::uploadHistory(int rows) {
  constexpr int columns = SignalDisplay::historyColumns;
  if (historyTexture == 0) historyTexture = newTexture();
  const HistoryUpload plan = planHistoryUpload(
      uploaded, {rows, display.appended(), display.rebuilds(), display.writeIndex()}, columns);
  const Rgba* pixels = display.pixels().data();
  switch (plan.kind) {
    case HistoryUpload::Kind::Nothing:
      return;
    case HistoryUpload::Kind::Define:
      glBindTexture(GL_TEXTURE_2D, historyTexture);
      // glTexImage2D allocates the texture at the new row count; the other kinds overwrite storage
      // the texture already has.
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, columns, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      break;
    case HistoryUpload::Kind::Replace:
      glBindTexture(GL_TEXTURE_2D, historyTexture);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, columns, rows, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      break;
    case HistoryUpload::Kind::Columns:
      glBindTexture(GL_TEXTURE_2D, historyTexture);
      // The row length lets each run take its columns out of full-width rows, starting at slot
      // run.x.
      uploadWithRowLength(columns, [&] {
        for (int i = 0; i < plan.runCount; ++i) {
          const ColumnRun run = plan.runs[static_cast<std::size_t>(i)];
          glTexSubImage2D(GL_TEXTURE_2D, 0, run.x, 0, run.width, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                          pixels + run.x);
        }
      });
      break;
  }
  // The counters are recorded after every upload, so the next frame sends only what is new.
  uploaded = {rows, display.appended(), display.rebuilds()};
}

void WaterfallCanvas::uploadOverlay(OverlaySize size, CanvasColors colors) {
  switch (planOverlayWork(overlayDirty, size, tiledSize, colors, overlayColors)) {
    case OverlayWork::Nothing:
      return;
    case OverlayWork::RetileAndRender:
      retile(size);
      // tiledSize keeps its old value, so the next paint retiles again and the overlay stays
      // dirty.
      if (tiledSize != size) return;  // no texture limit reported: try again next frame
      break;
    case OverlayWork::Render:
      break;
  }
  renderOverlay(size, colors);
}

void WaterfallCanvas::retile(OverlaySize size) {
  for (const OverlayTile& tile : tiles) glDeleteTextures(1, &tile.texture);
  tiles.clear();
  const int limit = queryMaxTextureSize();
  // With no limit the tile list stays empty and tiledSize is unchanged, so planOverlayWork asks
  // for a retile again.
  if (limit == 0) return;
  for (const OverlayTileRect& rect : overlayTileLayout(size.width, size.height, limit)) {
    const GLuint texture = newTexture();
    // Storage is made at the power-of-two size with no data; renderOverlay fills only the tile's
    // own part.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rect.textureWidth, rect.textureHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    tiles.push_back({texture, rect});
  }
  tiledSize = size;
}

void WaterfallCanvas::renderOverlay(OverlaySize size, CanvasColors colors) {
  const std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height));
  cairo_t* cr = cairo_create(surface.get());
  overlayPainter(cr, colors);
  cairo_destroy(cr);
  // The flush makes cairo's drawing land in the data read below; on a failed surface the overlay
  // stays dirty and is tried again on the next paint.
  cairo_surface_flush(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return;

  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  argbToRgbaBytes(data, size.width, size.height, stride);
  // stride / 4 is the surface's row length in pixels; each tile starts at byte y·stride + 4x.
  uploadWithRowLength(stride / 4, [&] {
    for (const OverlayTile& tile : tiles) {
      glBindTexture(GL_TEXTURE_2D, tile.texture);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, tile.rect.width, tile.rect.height, GL_RGBA,
                      GL_UNSIGNED_BYTE,
                      data + static_cast<std::ptrdiff_t>(tile.rect.y) * stride + tile.rect.x * 4);
    }
  });
  // The overlay is marked clean only after every tile has received its pixels.
  overlayDirty = false;
  overlayColors = colors;
}

void WaterfallCanvas::drawOverlayTiles() {
  glEnable(GL_BLEND);
  // Premultiplied pixels blend with a source factor of one.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glColor4ub(255, 255, 255, 255);
  for (const OverlayTile& tile : tiles) {
    const OverlayTileRect& r = tile.rect;
    glBindTexture(GL_TEXTURE_2D, tile.texture);
    // Only the filled part of each texture is sampled: a tile 904 wide in a 1024-wide texture
    // reaches u 0.883.
    texturedQuad(r.x, r.y, r.x + r.width, r.y + r.height, 0.0, 0.0,
                 static_cast<double>(r.width) / r.textureWidth,
                 static_cast<double>(r.height) / r.textureHeight);
  }
}

}  // namespace kestrune
