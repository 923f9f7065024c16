// The window-test harness itself: a real window appears on the private X server, events are
// pumped until a condition holds, screenshots show what was drawn, and the data folder is private.
#include "gui_test.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/panel.h>

#include <stdlib.h>

namespace kestrune {
namespace {

using kestrune::test::pumpUntil;
using kestrune::test::ScopedDataFolder;
using kestrune::test::screenshotUntil;

TEST(GuiTestSupport, ScreenshotShowsWhatTheWindowPaints) {
  // The frame is a top-level window that `Destroy` below releases, and the panel fills its client
  // area with one colour.
  auto* frame = new wxFrame(nullptr, wxID_ANY, "harness", wxPoint(20, 20), wxSize(200, 120));
  auto* panel = new wxPanel(frame);
  const wxColour colour(0x20, 0x80, 0xC0);
  panel->SetBackgroundColour(colour);
  frame->Show();
  ASSERT_TRUE(pumpUntil([&] { return frame->IsShownOnScreen(); }));

  const auto shows = [&](const wxImage& picture) {
    const int x = picture.GetWidth() / 2;
    const int y = picture.GetHeight() / 2;
    return wxColour(picture.GetRed(x, y), picture.GetGreen(x, y), picture.GetBlue(x, y)) == colour;
  };
  // `screenshotUntil` retakes the screenshot until `shows` accepts it, so a capture taken before
  // the first paint does not fail the test.
  const wxImage picture = screenshotUntil(*frame, "gui_test_support_panel", shows);
  ASSERT_TRUE(picture.IsOk());
  const int x = picture.GetWidth() / 2;
  const int y = picture.GetHeight() / 2;
  EXPECT_EQ(picture.GetRed(x, y), 0x20);
  EXPECT_EQ(picture.GetGreen(x, y), 0x80);
  EXPECT_EQ(picture.GetBlue(x, y), 0xC0);
  frame->Destroy();
  // Destroy is deferred, so events are pumped until no top-level window is left, before later
  // tests run.
  pumpUntil([] { return wxTopLevelWindows.empty(); });
}

TEST(GuiTestSupport, PumpUntilGivesUpAtItsDeadline) {
  // The condition never holds, so after the 50 ms deadline the pump must report false instead of
  // blocking.
  EXPECT_FALSE(pumpUntil([] { return false; }, std::chrono::milliseconds(50)));
}

TEST(GuiTestSupport, DataFolderIsPrivateAndRestored) {
  // HOME may be unset, and its absence is recorded as an empty string so that the restore can be
  // compared.
  const std::string homeBefore = ::getenv("HOME") ? ::getenv("HOME") : "";
  std::filesystem::path root;
  {
    // While alive it points HOME at a new folder and XDG_DATA_HOME at that folder's `data`. When
    // it leaves scope the folder is deleted and HOME is restored, as the checks after the block
    // confirm.
    ScopedDataFolder folder;
    root = folder.path();
    EXPECT_EQ(std::string(::getenv("HOME")), root.string());
    EXPECT_EQ(std::string(::getenv("XDG_DATA_HOME")), (root / "data").string());
    EXPECT_EQ(folder.dataFolder(), root / "data" / "Kestrune");
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_EQ(std::string(::getenv("HOME") ? ::getenv("HOME") : ""), homeBefore);
}

}  // namespace
}  // namespace kestrune
