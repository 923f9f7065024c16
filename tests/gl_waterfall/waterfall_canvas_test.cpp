// The waterfall canvas in a real window under Xvfb with Mesa: what a frame puts into the back
// buffer (read before the swap), the texture-size check, overlay tiling and the repaint rule.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <cairo.h>
#include <wx/log.h>

#include <cstdint>
#include <vector>

#include "canvas_window.h"
#include "gl_waterfall/waterfall_canvas.h"
#include "gui_test.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using kestrune::test::BackBuffer;
using kestrune::test::CanvasWindow;
using kestrune::test::historyLayout;
using kestrune::test::historyPixel;
using kestrune::test::pumpUntil;
using kestrune::test::saveScreenshot;
using kestrune::test::slotAt;
using Clock = std::chrono::steady_clock;

// One band value is shared by every `setView` call in this file.
constexpr ReceiverBand band{100, 3000, 500};

// Counts the warnings the toolkit logs while it lives.
class WarningCount : public wxLog {
 public:
  // Installs itself as wxLog's active target and keeps the previous one, which the destructor
  // reinstates. Instances must therefore be destroyed in reverse order of creation, as the
  // per-iteration local in the texture-limit test is.
  WarningCount() : previous(wxLog::SetActiveTarget(this)) {}
  ~WarningCount() override { wxLog::SetActiveTarget(previous); }
  int warnings = 0;
  wxString last;

 protected:
  // Only warning-level records are counted, and none are passed on to the previous target.
  void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override {
    if (level == wxLOG_Warning) {
      ++warnings;
      last = message;
    }
  }

 private:
  wxLog* previous;
};

// Appends `count` columns over 0..4000 Hz; column n (counted from the first ever) has level
// n % 251 + 4 everywhere, so neighbouring columns differ.
void appendColumns(SignalDisplay& display, int count, int& appended) {
  const WaterfallBins bins{0, 400, 10.0};
  std::vector<std::uint8_t> rows;
  for (int i = 0; i < count; ++i, ++appended) {
    // Each column adds 400 equal levels, so `rows` holds count × 400 bytes for one `append` call.
    // The level stays within 4..254; for example, column 255 gives 255 % 251 + 4 = 8.
    rows.insert(rows.end(), 400, static_cast<std::uint8_t>(appended % 251 + 4));
  }
  display.append(bins, rows, 0);
}

// Compares only red, green and blue, each within `tolerance`; alpha is ignored.
void expectNear(Rgba actual, Rgba expected, int tolerance, const char* what) {
  EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
  EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
  EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
}

// With 200 columns the history fills window x 100..299: the newest column is at 299 and the oldest
// at 100, and x 99 shows the empty-history colour. History row r lands on window row r + 2, as row
// 150 at window row 152 shows.
TEST(WaterfallCanvas, ShowsNewestColumnAtTheRightEdgeTealBeforeTheOldestAndTheOverlayOverIt) {
  // Half-transparent white over 100..200 x 100..150: premultiplied (0.5, 0.5, 0.5, 0.5).
  CanvasWindow window({400, 300}, [](cairo_t* cr, CanvasColors) {
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.5);
    cairo_rectangle(cr, 100, 100, 100, 50);
    cairo_fill(cr);
  });
  window.display.configure(WaterfallSettings{});
  int appended = 0;
  appendColumns(window.display, 200, appended);
  window.canvas->setView(historyLayout(300, 292), band);
  // `nextFrame` waits for a frame and leaves its back buffer in `window.buffer` for the reads
  // below.
  ASSERT_TRUE(window.nextFrame());

  const BackBuffer& b = window.buffer;
  ASSERT_EQ(b.width, 400);
  ASSERT_EQ(b.height, 300);
  const SignalDisplay& d = window.display;
  const int row = 150;  // window row 152
  expectNear(b.at(299, 152), historyPixel(d, row, 199), 0, "newest column at the right edge");
  expectNear(b.at(100, 152), historyPixel(d, row, 0), 0, "oldest column");
  // Neighbouring columns must differ, or the edge checks could not tell one column position from
  // the next.
  EXPECT_NE(historyPixel(d, row, 199), historyPixel(d, row, 198));
  expectNear(b.at(99, 152), {3, 33, 45, 255}, 0, "no columns yet");
  expectNear(b.at(10, 2), {3, 33, 45, 255}, 0, "no columns yet, top left");
  const wxColour bg = window.canvas->GetBackgroundColour();
  expectNear(b.at(5, 152), {bg.Red(), bg.Green(), bg.Blue(), 255}, 0, "left of the history");

  // Window x 150 is column 50 because the oldest column is at x 100, and window row 122 is history
  // row 120.
  const Rgba under = historyPixel(d, 120, 150 - 100);  // window (150, 122): oldest column at x 100
  // Premultiplied half white adds 0.5 × 255 ≈ 128 and keeps half the colour underneath. For
  // example, an underlying red of 40 becomes 128 + 20 = 148. A tolerance of 1 covers the rounding.
  const Rgba blended{static_cast<std::uint8_t>(128 + under.r / 2),
                     static_cast<std::uint8_t>(128 + under.g / 2),
                     static_cast<std::uint8_t>(128 + under.b / 2), 255};
  expectNear(b.at(150, 122), blended, 1, "overlay blended over the history");
  saveScreenshot(*window.frame, "gl_waterfall_history_and_overlay");
}

// 1000 columns fill most of the ring. The batches then cross its wrap (40), add a few (3) and
// exceed a whole ring (1100). Each window x from 10 to 1033 is checked against the ring slot
// `historySpans` maps it to.
TEST(WaterfallCanvas, UploadsNewColumnsAcrossTheRingsWrap) {
  CanvasWindow window({1100, 200});
  window.display.configure(WaterfallSettings{});
  int appended = 0;
  appendColumns(window.display, 1000, appended);
  window.canvas->setView(historyLayout(1034, 192), band);
  ASSERT_TRUE(window.nextFrame());
  const std::uint64_t rebuilds = window.display.rebuilds();
  for (int batch : {40, 3, 1100}) {
    appendColumns(window.display, batch, appended);
    ASSERT_TRUE(window.nextFrame());
    // An unchanged rebuild count shows the history was updated by column uploads, not by
    // redefining or replacing the whole picture.
    ASSERT_EQ(window.display.rebuilds(), rebuilds) << "only columns were projected";
    const HistorySpans spans = window.display.historySpans(10, 1034);
    for (int x = 10; x < 1034; ++x) {
      const int slot = slotAt(spans, x);
      for (int row : {0, 95, 189}) {
        // As in the first test, history row r is window row r + 2.
        ASSERT_EQ(window.buffer.at(x, row + 2), historyPixel(window.display, row, slot))
            << "after " << batch << " columns, x " << x << ", row " << row;
      }
    }
  }
}

// A limit of 1024 draws and 1023 does not, so a limit exactly equal to the needed size passes the
// check.
TEST(WaterfallCanvas, TextureLimitBelowTheHistoryWidthWarnsOnceAndDrawsNothing) {
  const struct {
    int limit;
    bool draws;
  } cases[] = {{1023, false}, {1024, true}};
  for (const auto& c : cases) {
    // A fresh counter for each case, so the single warning expected in the failing case is not
    // mixed with the other case's log.
    WarningCount log;
    int paints = 0;
    // The third argument is the maximum texture size the canvas is told the driver reports.
    CanvasWindow window({300, 200}, {}, c.limit);
    window.canvas->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
      ++paints;
      // Skip lets the canvas's own paint handler still run after the count.
      event.Skip();
    });
    window.canvas->setView(historyLayout(200, 190), band);
    // The first paint that reaches the texture check, then one more: the warning comes once. A
    // canvas that cannot draw shows no frame, so the second paint is counted itself.
    ASSERT_TRUE(pumpUntil([&] { return window.frames + log.warnings > 0; })) << c.limit;
    const int before = paints;
    window.canvas->Refresh(false);
    ASSERT_TRUE(pumpUntil([&] { return paints > before; })) << c.limit;
    if (c.draws) {
      EXPECT_GT(window.frames, 0) << c.limit;
      EXPECT_EQ(log.warnings, 0) << c.limit;
    } else {
      EXPECT_EQ(window.frames, 0) << c.limit;
      // No overlay render either: a canvas that fails the texture check never calls the overlay
      // callback.
      EXPECT_EQ(window.renders, 0) << c.limit;
      EXPECT_EQ(log.warnings, 1) << c.limit;
      EXPECT_EQ(log.last,
                "The OpenGL driver cannot provide the texture size needed by the waterfall.");
    }
  }
}

// At 1500 x 700 with limit 1024 the overlay splits into the same two tiles as the "wider than the
// limit" layout case.
TEST(WaterfallCanvas, TilesTheOverlayAndRendersItOnlyWhenSomethingChanged) {
  // A band of solid foreground across the whole width, so both tiles must carry it.
  CanvasWindow window(
      {1500, 700},
      [](cairo_t* cr, CanvasColors colors) {
        // Turns the 0xRRGGBB foreground into Cairo's 0..1 channel values.
        cairo_set_source_rgb(cr, ((colors.foreground >> 16) & 0xFF) / 255.0,
                             ((colors.foreground >> 8) & 0xFF) / 255.0,
                             (colors.foreground & 0xFF) / 255.0);
        cairo_rectangle(cr, 0, 600, 1500, 20);
        cairo_fill(cr);
      },
      1024);
  window.canvas->SetForegroundColour(wxColour(0x10, 0x70, 0xA0));
  ASSERT_TRUE(window.nextFrame());
  std::vector<OverlayTileRect> rects;
  for (const OverlayTile& tile : window.canvas->overlayTiles()) rects.push_back(tile.rect);
  EXPECT_EQ(rects, (std::vector<OverlayTileRect>{{0, 0, 1024, 700, 1024, 1024},
                                                 {1024, 0, 476, 700, 512, 1024}}));
  // x 1023 is the last column of the first tile and x 1024 the first of the second, so the band is
  // checked on both sides of the seam.
  for (int x : {100, 1023, 1024, 1499}) {
    expectNear(window.buffer.at(x, 610), {0x10, 0x70, 0xA0, 255}, 0, "overlay in both tiles");
  }

  const int renders = window.renders;
  ASSERT_TRUE(window.nextFrame());
  // A second frame with the same size, the same colours and no dirty mark must not call the
  // overlay callback again.
  EXPECT_EQ(window.renders, renders) << "nothing changed";

  // The first tile's texture name is kept so that, after the colour change, an unchanged name
  // shows the tiles were reused rather than rebuilt.
  const GLuint firstTexture = window.canvas->overlayTiles().front().texture;
  window.canvas->SetForegroundColour(wxColour(0xC0, 0x30, 0x20));
  ASSERT_TRUE(window.nextFrame());
  EXPECT_EQ(window.renders, renders + 1) << "new colours";
  EXPECT_EQ(window.renderedColors.foreground, 0xC03020U);
  EXPECT_EQ(window.canvas->overlayTiles().front().texture, firstTexture) << "not re-tiled";
  expectNear(window.buffer.at(1300, 610), {0xC0, 0x30, 0x20, 255}, 0, "recoloured overlay");

  // 900 x 500 fits one tile, and its textures round up to 1024 x 512.
  window.frame->SetClientSize(900, 500);
  ASSERT_TRUE(pumpUntil([&] { return window.canvas->GetClientSize() == wxSize(900, 500); }));
  ASSERT_TRUE(window.nextFrame());
  // At least one more render, not exactly one, because the resize can produce more than one paint
  // before `nextFrame` returns.
  EXPECT_GE(window.renders, renders + 2) << "resized";
  ASSERT_EQ(window.canvas->overlayTiles().size(), 1U);
  EXPECT_EQ(window.canvas->overlayTiles().front().rect,
            (OverlayTileRect{0, 0, 900, 500, 1024, 512}));
}

// `window.clock` is the time the canvas reads, so the test sets the time since the last frame
// directly.
TEST(WaterfallCanvas, HistoryRepaintsComeAtMostEveryThirtyThreeMilliseconds) {
  CanvasWindow window({300, 200});
  window.canvas->setView(historyLayout(200, 190), band);
  ASSERT_TRUE(window.nextFrame());
  const Clock::time_point frame = window.clock;

  // 10 ms after the frame, 33 - 10 = 23 ms remain.
  window.clock = frame + 10ms;
  window.canvas->refreshHistory();
  EXPECT_EQ(window.canvas->pendingRepaintMs(), 23);
  window.clock = frame + 20ms;
  // A second request at 20 ms keeps the pending 23 ms rather than rescheduling to 13 ms.
  window.canvas->refreshHistory();
  EXPECT_EQ(window.canvas->pendingRepaintMs(), 23) << "the pending repaint is not moved";

  // The delayed repaint paints, which ends the wait.
  const int frames = window.frames;
  ASSERT_TRUE(pumpUntil([&] { return window.frames > frames; }));
  EXPECT_EQ(window.canvas->pendingRepaintMs(), 0);

  // 33 ms after that frame a repaint comes at once.
  window.clock += 33ms;
  const int before = window.frames;
  // With 33 ms elapsed the delay is 0, so the repaint is requested at once and no wait is pending.
  window.canvas->refreshHistory();
  EXPECT_EQ(window.canvas->pendingRepaintMs(), 0);
  EXPECT_TRUE(pumpUntil([&] { return window.frames > before; }));
}

}  // namespace
}  // namespace kestrune
