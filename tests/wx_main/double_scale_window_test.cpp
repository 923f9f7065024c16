// The main window with two physical pixels per window unit (GDK_SCALE=2): a real Shift-click on
// the waterfall pins the frequency of the window row under the pointer.
#include <gtest/gtest.h>

#include <initializer_list>

#include "canvas_window.h"
#include "main_window_fixture.h"

namespace kestrune::test {
namespace {

constexpr int scale = 2;

TEST(MainWindowAtDoubleScale, ShiftClickPinsTheFrequencyOfTheRowUnderThePointer) {
  const ScopedDataFolder data;
  const OpenWindow window;
  ASSERT_EQ(window->GetContentScaleFactor(), scale) << "the toolkit runs at GDK_SCALE=2";
  ASSERT_TRUE(pumpUntil([&] {
    return window->canvas->IsShownOnScreen() &&
           window->layout.view.bottom - window->layout.view.top > 100;
  }));
  const BandmapLayout layout = window->layout;
  const wxPoint canvasAt = window->canvas->GetScreenPosition() * scale;
  const int x = scale * (layout.historyLeft + 40) + 1;

  // Both physical rows of a window row name that row; the rows lie spread over the history.
  const int middle = (layout.view.top + layout.view.bottom) / 2;
  for (int physicalRow :
       {scale * (layout.view.top + 12), scale * middle + 1, scale * (layout.view.bottom - 12) + 1,
        scale * (layout.view.bottom - 12)}) {
    SCOPED_TRACE(physicalRow);
    const int windowRow = physicalRow / scale;
    const int hz = layout.view.hzAt(windowRow);
    ASSERT_TRUE(pointerClick(canvasAt + wxPoint(x, physicalRow), ClickKeys::Shift));
    ASSERT_TRUE(pumpUntil([&] { return window->pin.has_value() && window->pin->offset == hz; }))
        << "pinned " << (window->pin ? window->pin->offset : 0) << " Hz, window row " << windowRow
        << " is " << hz << " Hz";
  }
  EXPECT_EQ(window->layout.view, layout.view) << "clicks do not move the view";
  saveScreenshot(*window, "main_window_scale2");
}

}  // namespace
}  // namespace kestrune::test
