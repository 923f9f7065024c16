// The main window and its tool windows under a window manager (openbox), as on an operator's
// desktop: decorations and sizes arrive only after the window is shown, and the manager places
// the windows. The window opens at its own size, the tool windows open on the screen, and GTK has
// nothing to complain of meanwhile.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <wx/display.h>

#include "main_window_fixture.h"
#include "toolkit_warnings.h"
#include "window_manager.h"
#include "main_logic/commands_table.h"

namespace kestrune::test {
namespace {

const wxSize openingSize(900, 590);

// Where the manager shows `frame`, once it shows it and the frame's queued height fit has run.
std::optional<wxRect> settledFrame(const OpenWindow& window, wxFrame& frame) {
  if (!frame.IsShownOnScreen() || window->viewUpdateQueued) return std::nullopt;
  return managedFrame(frame.GetTitle().utf8_string());
}

TEST(UnderAWindowManager, TheMainWindowOpensAtItsSizeAndGtkStaysQuiet) {
  const ToolkitWarnings warnings;
  const ScopedDataFolder data;
  const OpenWindow window;
  std::optional<wxRect> frame;
  EXPECT_TRUE(pumpUntil([&] {
    frame = settledFrame(window, *window);
    return frame && frame->GetSize() == openingSize && window->GetSize() == openingSize;
  })) << "framed at "
      << (frame ? frame->width : 0) << " x " << (frame ? frame->height : 0) << ", the window says "
      << window->GetSize().x << " x " << window->GetSize().y;
  // The limits the height fit set leave room for the size the window opened at.
  EXPECT_GT(window->GetMinSize().y, 0);
  EXPECT_LE(window->GetMinSize().y, openingSize.y);
  EXPECT_TRUE(window->GetMaxSize().y < 0 || window->GetMaxSize().y >= openingSize.y)
      << window->GetMaxSize().y;
  saveScreenshot(*window, "main_window_under_openbox");
  EXPECT_EQ(warnings.messages(), std::vector<std::string>{}) << "the toolkit complained";
}

TEST(UnderAWindowManager, ToolWindowsOpenOnTheScreen) {
  const ToolkitWarnings warnings;
  const ScopedDataFolder data;
  const OpenWindow window;
  ASSERT_TRUE(pumpUntil([&] { return settledFrame(window, *window).has_value(); }));
  const wxRect screen = wxDisplay(static_cast<unsigned>(0)).GetClientArea();
  for (const int id : {CommandId::Callsigns, CommandId::BandScope}) {
    SCOPED_TRACE(id);
    window.command(id);
    wxFrame* tool = id == CommandId::Callsigns ? window->callsFrame : window->scopeFrame;
    ASSERT_NE(tool, nullptr);
    std::optional<wxRect> frame;
    EXPECT_TRUE(pumpUntil([&] {
      frame = settledFrame(window, *tool);
      return frame && screen.Contains(*frame);
    })) << "framed at "
        << (frame ? frame->x : 0) << ", " << (frame ? frame->y : 0) << " "
        << (frame ? frame->width : 0) << " x " << (frame ? frame->height : 0) << " on a "
        << screen.width << " x " << screen.height << " screen";
  }
  EXPECT_EQ(warnings.messages(), std::vector<std::string>{}) << "the toolkit complained";
}

}  // namespace
}  // namespace kestrune::test
