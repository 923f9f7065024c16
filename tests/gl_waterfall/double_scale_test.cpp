// The waterfall canvas on a screen with two physical pixels per window unit (GDK_SCALE=2): the
// frame fills every physical pixel of the window, the history lies where the view puts it, and a
// real pointer over a drawn signal names that signal's frequency.
#include <gtest/gtest.h>

#include <cairo.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "canvas_window.h"
#include "gui_test.h"

namespace kestrune::test {
namespace {

constexpr int scale = 2;
constexpr ReceiverBand band{100, 3000, 500};
// Bins of 10 Hz from 0 to 4000 Hz; the signal fills the bins from 1490 to 1510 Hz.
constexpr WaterfallBins bins{0, 400, 10.0};
constexpr int signalHz = 1500;
constexpr int signalHalfWidth = 10;
constexpr std::uint8_t signalLevel = 255;
constexpr Rgba overlayFrame{0x10, 0x70, 0xA0, 255};
constexpr Rgba noColumns{3, 33, 45, 255};

// 200 columns of quiet noise whose level differs from column to column, with the signal.
void appendSignal(SignalDisplay& display) {
  std::vector<std::uint8_t> rows;
  for (int column = 0; column < 200; ++column) {
    for (int bin = 0; bin < bins.binCount; ++bin) {
      const double hz = (bins.firstBin + bin) * bins.binHz;
      const bool signal = std::abs(hz - signalHz) <= signalHalfWidth;
      rows.push_back(signal ? signalLevel : static_cast<std::uint8_t>(20 + column % 60));
    }
  }
  display.append(bins, rows, 0);
}

// An opaque line one window unit wide along the four edges of the overlay.
void paintEdges(cairo_t* cr, CanvasColors) {
  cairo_surface_t* surface = cairo_get_target(cr);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  cairo_set_source_rgb(cr, overlayFrame.r / 255.0, overlayFrame.g / 255.0, overlayFrame.b / 255.0);
  cairo_rectangle(cr, 0, 0, w, 1);
  cairo_rectangle(cr, 0, h - 1, w, 1);
  cairo_rectangle(cr, 0, 0, 1, h);
  cairo_rectangle(cr, w - 1, 0, 1, h);
  cairo_fill(cr);
}

// Physical rows of the newest column that show the signal's colour.
std::vector<int> signalRows(const BackBuffer& buffer, const SignalDisplay& display) {
  const Rgba signal = display.palette()[signalLevel];
  std::vector<int> rows;
  for (int y = 0; y < buffer.height; ++y) {
    if (buffer.at(buffer.width / 2 - 3, y) == signal) rows.push_back(y);
  }
  return rows;
}

class DoubleScale : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(window.canvas->GetContentScaleFactor(), scale) << "the toolkit runs at GDK_SCALE=2";
    window.display.configure(WaterfallSettings{});
    appendSignal(window.display);
    window.canvas->setView(historyLayout(300, 292), band);
    ASSERT_TRUE(window.nextFrame());
  }

  CanvasWindow window{wxSize(400, 300), paintEdges};
};

TEST_F(DoubleScale, HistoryAndOverlayFillThePhysicalPixels) {
  const BackBuffer& b = window.buffer;
  ASSERT_EQ(b.width, 400 * scale);
  ASSERT_EQ(b.height, 300 * scale);
  const BandmapLayout layout = historyLayout(300, 292);
  const SignalDisplay& d = window.display;
  ASSERT_EQ(d.projection()->rows, (layout.view.bottom - layout.view.top) * scale)
      << "one history row per physical row";

  // Every physical pixel of the history area shows its history texel: two physical columns per
  // window column, one texture row per physical row.
  const HistorySpans spans = d.historySpans(layout.historyLeft, layout.historyRight);
  ASSERT_EQ(spans.olderX, 100);
  for (int x = spans.olderX * scale; x < layout.historyRight * scale; ++x) {
    for (int y = layout.view.top * scale; y < layout.view.bottom * scale; ++y) {
      ASSERT_EQ(b.at(x, y), historyPixel(d, y - layout.view.top * scale, slotAt(spans, x / scale)))
          << "physical pixel " << x << ", " << y;
    }
  }
  EXPECT_NE(b.at(layout.historyRight * scale - 1, 300), b.at(layout.historyRight * scale - 3, 300))
      << "the newest column takes the last two physical columns";
  for (int y : {layout.view.top * scale, 300, layout.view.bottom * scale - 1}) {
    EXPECT_EQ(b.at(layout.historyLeft * scale, y), noColumns);
    EXPECT_EQ(b.at(spans.olderX * scale - 1, y), noColumns);
  }

  // The overlay's edges lie on the window's physical edges, two pixels thick.
  for (int x = 0; x < b.width; ++x) {
    for (int y : {0, 1, b.height - 2, b.height - 1}) {
      ASSERT_EQ(b.at(x, y), overlayFrame) << "physical pixel " << x << ", " << y;
    }
  }
  for (int y = 0; y < b.height; ++y) {
    for (int x : {0, 1, b.width - 2, b.width - 1}) {
      ASSERT_EQ(b.at(x, y), overlayFrame) << "physical pixel " << x << ", " << y;
    }
  }
  EXPECT_NE(b.at(2, 300), overlayFrame);
  EXPECT_NE(b.at(b.width - 3, 300), overlayFrame);
  const std::vector<OverlayTile>& tiles = window.canvas->overlayTiles();
  ASSERT_EQ(tiles.size(), 1U);
  EXPECT_EQ(tiles.front().rect, (OverlayTileRect{0, 0, 400, 300, 512, 512}));

  // The signal stands on the physical rows of its frequency's window row.
  const std::vector<int> rows = signalRows(b, d);
  ASSERT_FALSE(rows.empty());
  const int row = layout.view.yAt(signalHz);
  EXPECT_TRUE(std::find(rows.begin(), rows.end(), row * scale) != rows.end() ||
              std::find(rows.begin(), rows.end(), row * scale + 1) != rows.end())
      << "window row " << row;
  for (int y : rows) {
    EXPECT_LE(std::abs(layout.view.hzAt(y / scale) - signalHz),
              signalHalfWidth + layout.view.hzPerPixel)
        << "physical row " << y;
  }

  const auto shot = saveScreenshot(*window.frame, "gl_waterfall_scale2");
  wxImage picture;
  ASSERT_TRUE(picture.LoadFile(wxString::FromUTF8(shot.string()), wxBITMAP_TYPE_PNG));
  EXPECT_EQ(picture.GetSize(), wxSize(b.width, b.height)) << "the screenshot in physical pixels";
}

TEST_F(DoubleScale, APointerOverTheDrawnSignalNamesItsFrequency) {
  std::optional<wxPoint> clicked;
  window.canvas->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent& event) { clicked = event.GetPosition(); });
  const std::vector<int> rows = signalRows(window.buffer, window.display);
  ASSERT_FALSE(rows.empty());
  const BandmapLayout layout = historyLayout(300, 292);
  const wxPoint origin = window.canvas->GetScreenPosition() * scale;

  // Physical pixels in the canvas; the first lies on the drawn signal.
  const wxPoint points[] = {
      {2 * 200, rows[rows.size() / 2]},
      {2 * layout.historyLeft, 2 * layout.view.top},
      {2 * 400 - 1, 2 * 300 - 1},
  };
  std::vector<wxPoint> events;
  for (const wxPoint& point : points) {
    clicked.reset();
    ASSERT_TRUE(pointerClick(origin + point, ClickKeys::Plain));
    ASSERT_TRUE(pumpUntil([&] { return clicked.has_value(); })) << point.x << ", " << point.y;
    EXPECT_EQ(*clicked, wxPoint(point.x / scale, point.y / scale));
    events.push_back(*clicked);
  }
  // The window row under the drawn signal is the signal's frequency, to within a row.
  EXPECT_LE(std::abs(layout.view.hzAt(events.front().y) - signalHz), layout.view.hzPerPixel);
}

}  // namespace
}  // namespace kestrune::test
