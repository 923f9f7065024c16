// The mouse wheel over the scrolled Network page, turned through the X server as a mouse turns it:
// the page scrolls past its spin boxes without changing their numbers, unless one has the focus.
#include <cstdlib>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>

#include "dialog_harness.h"
#include "gui_test.h"
#include "settings_ui/page.h"
#include "settings_ui/settings_page_index.h"

namespace kestrune::test {
namespace {

enum class Wheel { Up, Down };

// Counts the wheel events the toolkit delivers anywhere.
class WheelCount : public wxEventFilter {
 public:
  // The filter is added on construction and removed on destruction, so it counts only wheel events
  // delivered while the object lives; turnWheel keeps one on its stack for a single burst of
  // clicks.
  WheelCount() { wxEvtHandler::AddFilter(this); }
  ~WheelCount() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_MOUSEWHEEL) ++seen;
    // Event_Skip lets every event go on to its normal handler, so counting never changes what the
    // controls do.
    return Event_Skip;
  }
  int seen = 0;
};

// Points at the middle of `control` and turns the wheel `notches` times; returns once the
// toolkit has handled every notch.
void turnWheel(wxWindow& control, Wheel direction, int notches) {
  // The screen corner plus half the size gives the centre; a control at (100, 200) sized 80 by 24
  // is hit at (140, 212).
  const wxPoint at = control.GetScreenRect().GetPosition() + control.GetSize() / 2;
  // X buttons 4 and 5 are the wheel's notches up and down.
  const std::string command = "xdotool mousemove " + std::to_string(at.x) + " " +
                              std::to_string(at.y) + " click --repeat " + std::to_string(notches) +
                              " --delay 40 " + (direction == Wheel::Up ? "4" : "5");
  // The counter exists before xdotool runs, so no notch handled while the command is still
  // clicking goes uncounted.
  WheelCount count;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // Waiting for at least `notches` wheel events, then pumping once more, lets the scrolling or
  // value change that follows each notch finish before the caller reads the page.
  EXPECT_TRUE(pumpUntil([&count, notches] { return count.seen >= notches; }))
      << count.seen << " of " << notches << " notches arrived";
  pumpEvents();
}

// GetViewStart reports the position in scroll units, not pixels; only the vertical part is
// compared.
int scrolledTo(const wxScrolled<wxPanel>& page) {
  int x = 0;
  int y = 0;
  page.GetViewStart(&x, &y);
  return y;
}

// Scrolls the page so that `control` stands in the middle of what it shows.
void bringIntoView(wxScrolled<wxPanel>& page, wxWindow& control) {
  // Scrolling to the top first makes the difference of screen positions the control's offset
  // within the whole page rather than within the current view.
  page.Scroll(0, 0);
  int stepX = 0;
  int stepY = 0;
  page.GetScrollPixelsPerUnit(&stepX, &stepY);
  const int top = control.GetScreenPosition().y - page.GetScreenPosition().y;
  // Example: a control 900 pixels down, a view 300 pixels high and 10 pixels a unit give (900 -
  // 150) / 10 = 75 units; a control less than half a view down clamps to 0.
  page.Scroll(0, std::max(0, (top - page.GetClientSize().y / 2) / stepY));
  pumpEvents();
}

AppSettings everyNetworkSpinEnabled() {
  AppSettings settings;
  settings.network.telnet = true;
  settings.network.tciSpotUseReceiver = false;
  settings.network.spectrum = true;
  return settings;
}

struct SpinNumbers {
  int telnet = 0;
  int spot = 0;
  int destination = 0;
  bool operator==(const SpinNumbers&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const SpinNumbers& n) {
    return out << "telnet " << n.telnet << ", spot " << n.spot << ", destination " << n.destination;
  }
};

SpinNumbers spinNumbers(wxDialog& dialog) {
  return {namedAs<wxSpinCtrl>(dialog, "Telnet port").GetValue(),
          namedAs<wxSpinCtrl>(dialog, "TCI spot port").GetValue(),
          namedAs<wxSpinCtrl>(dialog, "Destination port").GetValue()};
}

TEST(SettingsDialogWheel, ScrollsTheNetworkPagePastItsSpinBoxesWithoutChangingThem) {
  struct Case {
    const char* spin;
    Wheel direction;
  };
  const Case cases[] = {
      {"Telnet port", Wheel::Down},
      {"TCI spot port", Wheel::Down},
      {"TCI spot port", Wheel::Up},
      {"Destination port", Wheel::Up},
  };
  DialogHarness harness;
  harness.script.then([&cases](wxDialog& dialog) {
    showPage(dialog, static_cast<int>(SettingsPage::Network));
    auto& page = dynamic_cast<wxScrolled<wxPanel>&>(*notebookOf(dialog).GetCurrentPage());
    const SpinNumbers shown = spinNumbers(dialog);
    for (const Case& c : cases) {
      auto& spin = namedAs<wxSpinCtrl>(dialog, c.spin);
      bringIntoView(page, spin);
      // The notebook takes the focus so no spin box holds it; a focused box takes the wheel
      // itself, as the next test checks.
      notebookOf(dialog).SetFocus();
      pumpEvents();
      const int before = scrolledTo(page);
      turnWheel(spin, c.direction, 8);
      // Comparing all three numbers with those shown at the start catches a change in any box, not
      // only in the one under the pointer.
      EXPECT_EQ(spinNumbers(dialog), shown) << c.spin;
      if (c.direction == Wheel::Down) {
        EXPECT_GT(scrolledTo(page), before) << c.spin << ": the page scrolls down";
      } else {
        EXPECT_LT(scrolledTo(page), before) << c.spin << ": the page scrolls up";
      }
    }
    photograph(dialog, "settings_network_after_wheel");
    pressOk(dialog);
  });
  harness.run(everyNetworkSpinEnabled());
  // Exactly one record is applied on OK, and its network part equals the starting settings, so
  // nothing the wheel did reached the saved values.
  ASSERT_EQ(harness.recorder.applied.size(), 1u);
  EXPECT_EQ(harness.recorder.applied[0].network, everyNetworkSpinEnabled().network);
}

TEST(SettingsDialogWheel, AFocusedSpinBoxStillTakesTheWheel) {
  DialogHarness harness;
  harness.script.then([](wxDialog& dialog) {
    showPage(dialog, static_cast<int>(SettingsPage::Network));
    auto& page = dynamic_cast<wxScrolled<wxPanel>&>(*notebookOf(dialog).GetCurrentPage());
    auto& spin = namedAs<wxSpinCtrl>(dialog, "Telnet port");
    spin.SetFocus();
    // The wheel is turned only once the box reports that it has the focus.
    ASSERT_TRUE(pumpUntil([&spin] { return spin.HasFocus(); }));
    const int before = scrolledTo(page);
    turnWheel(spin, Wheel::Up, 2);
    // Two notches up raise the port by two, one step per notch, while the page stays where it was.
    EXPECT_EQ(spin.GetValue(), everyNetworkSpinEnabled().network.port + 2);
    EXPECT_EQ(scrolledTo(page), before);
  });
  harness.run(everyNetworkSpinEnabled());
}

// The dialog has no choice on its scrolled page, but the page builder may put one there.
TEST(SettingsDialogWheel, AChoiceOnAScrolledPageLeavesTheWheelToThePageToo) {
  // Twelve rows above and twelve below the choice make the page taller than the 300-pixel frame,
  // so it can scroll both ways from the choice.
  constexpr int rowsAround = 12;
  constexpr long fieldLength = 16;
  auto* frame =
      new wxFrame(nullptr, wxID_ANY, "Scrolled page", wxDefaultPosition, wxSize(500, 300));
  auto* notebook = new wxNotebook(frame, wxID_ANY);
  Page page(*notebook, "Scrolled", PageKind::Scrolled);
  page.section("Rows");
  for (int row = 0; row < rowsAround; ++row) page.text("Above", "", fieldLength);
  wxChoice* choice = page.choice("Choice", {"First", "Second", "Third", "Fourth"}, 1);
  for (int row = 0; row < rowsAround; ++row) page.text("Below", "", fieldLength);
  page.layout();
  frame->Show();
  ASSERT_TRUE(pumpUntil([frame] { return frame->IsShownOnScreen(); }));
  auto& scrolled = dynamic_cast<wxScrolled<wxPanel>&>(*page.window());
  bringIntoView(scrolled, *choice);
  notebook->SetFocus();
  pumpEvents();
  for (const Wheel direction : {Wheel::Down, Wheel::Up}) {
    const int before = scrolledTo(scrolled);
    turnWheel(*choice, direction, 2);
    // The choice keeps its starting selection 1 after each burst, while the view moves in both
    // directions.
    EXPECT_EQ(choice->GetSelection(), 1);
    EXPECT_NE(scrolledTo(scrolled), before);
  }
  // Destroy is carried out by the event loop, so the pump lets the frame actually go before the
  // next test.
  frame->Destroy();
  pumpEvents();
}

}  // namespace
}  // namespace kestrune::test
