// What only the window shows: its size, the scrolled Network page, tooltips on every control,
// the margin below every page's last box, screenshots of every page, and the machine's own device
// lists.
#include <libintl.h>
#include <stdlib.h>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/filepicker.h>
#include <wx/scrolwin.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include <optional>

#include "chinese_catalogue.h"
#include "dialog_harness.h"
#include "gui_test.h"
#include "settings_ui/settings_page_index.h"
#include "settings_ui/tooltips.h"

namespace kestrune::test {
namespace {

// Measured in device-independent pixels; the checks scale it with FromDIP, so display scaling does
// not change the result.
constexpr int narrowestWidth = 570;
// Suffixes for screenshot names, in notebook page order.
constexpr const char* pageNames[] = {"radio",    "audio",   "cat",  "misc",
                                     "operator", "network", "calls"};

TEST(SettingsDialog, IsAtLeast570WideAndTheNetworkPageScrollsInsteadOfGrowing) {
  DialogHarness harness;
  harness.script.then([](wxDialog& dialog) {
    EXPECT_GE(dialog.GetSize().x, dialog.FromDIP(narrowestWidth));
    wxNotebook& notebook = notebookOf(dialog);
    EXPECT_EQ(notebook.GetPageCount(), 7u);
    const std::vector<wxString> titles = {"Radio",    "Audio",   "CAT",  "Misc",
                                          "Operator", "Network", "Calls"};
    for (std::size_t page = 0; page < titles.size(); ++page)
      EXPECT_EQ(notebook.GetPageText(page), titles[page]);
    EXPECT_EQ(notebook.GetSelection(), 0);

    // Page 5 is Network; it must be a scrolled panel for the scroll checks below.
    auto* network = dynamic_cast<wxScrolled<wxPanel>*>(notebook.GetPage(5));
    ASSERT_NE(network, nullptr);
    showPage(dialog, 5);
    int stepX = 0;
    int stepY = 0;
    // A horizontal unit of 0 means no horizontal scrolling; vertical steps are 12 pixels.
    network->GetScrollPixelsPerUnit(&stepX, &stepY);
    EXPECT_EQ(stepX, 0);
    EXPECT_EQ(stepY, 12);
    EXPECT_GT(network->GetVirtualSize().y, network->GetClientSize().y) << "the page scrolls";
    // Takes the largest best height of the six other pages; Network may exceed it by at most 2
    // DIPs, so its extra content scrolls instead of growing the dialog.
    int tallestOther = 0;
    for (std::size_t page = 0; page < notebook.GetPageCount(); ++page) {
      if (page != 5) tallestOther = std::max(tallestOther, notebook.GetPage(page)->GetBestSize().y);
    }
    EXPECT_LE(network->GetSize().y, tallestOther + dialog.FromDIP(2))
        << "the pages are as tall as the tallest other page";
    photograph(dialog, "settings_network_top");
    // Scrolling to the full virtual height clamps at the last position, which shows the bottom of
    // the page.
    network->Scroll(0, network->GetVirtualSize().y);
    pumpEvents();
    photograph(dialog, "settings_network_bottom");
    pressCancel(dialog);
  });
  harness.run(AppSettings{});
}

// Collects every window in the tree, the root included, parent before children.
void collect(wxWindow& window, std::vector<wxWindow*>& all) {
  all.push_back(&window);
  for (wxWindow* child : window.GetChildren()) collect(*child, all);
}

// Matches generic "Configure … in Settings." texts; such a tip counts as a failure, because each
// control needs its own wording.
bool isFallback(const wxString& tip) {
  return tip.StartsWith("Configure ") && tip.EndsWith(" in Settings.");
}

TEST(SettingsDialog, EveryControlHasItsOwnTooltip) {
  DialogHarness harness;
  harness.script.then([](wxDialog& dialog) {
    std::vector<wxWindow*> all;
    collect(dialog, all);
    int controls = 0;
    for (wxWindow* window : all) {
      wxString tip = window->GetToolTipText();
      // A picker hands its tooltip to its text box and its button.
      if (auto* picker = dynamic_cast<wxFilePickerCtrl*>(window)) {
        // The picker's tip is read from its button, and its text box must carry the same text.
        tip = picker->GetPickerCtrl()->GetToolTipText();
        EXPECT_EQ(picker->GetTextCtrl()->GetToolTipText(), tip) << window->GetName();
      }
      const wxString name = window->GetName();
      // The text box inside a spin control is skipped, because it belongs to the spin, which is
      // already counted.
      const bool control =
          dynamic_cast<wxChoice*>(window) || dynamic_cast<wxSpinCtrl*>(window) ||
          dynamic_cast<wxCheckBox*>(window) || dynamic_cast<wxButton*>(window) ||
          dynamic_cast<wxFilePickerCtrl*>(window) ||
          (dynamic_cast<wxTextCtrl*>(window) && !dynamic_cast<wxSpinCtrl*>(window->GetParent()));
      // "Test connection" is left out here; below it is checked to carry no tip at all.
      if (control && name != "Test connection") {
        ++controls;
        EXPECT_FALSE(tip.empty()) << "no tooltip on " << name << " ("
                                  << window->GetClassInfo()->GetClassName() << ")";
        EXPECT_FALSE(isFallback(tip)) << name << ": " << tip;
        // Where the tooltips table has an entry for this name, the tip must match it exactly.
        if (const auto found = tooltips().find(name); found != tooltips().end()) {
          EXPECT_EQ(tip, found->second) << name;
        }
      }
      // Labels and hints must not carry tips; only the status label on the calls page is exempt.
      if (dynamic_cast<wxStaticText*>(window) && name != "Super Check Partial status") {
        EXPECT_TRUE(tip.empty()) << "a label or hint carries a tooltip: " << window->GetLabel();
      }
    }
    EXPECT_TRUE(named(dialog, "Test connection").GetToolTipText().empty());
    EXPECT_EQ(named(dialog, "Keep callsigns for (seconds)").GetToolTipText(),
              "Keep a callsign in the window for this long after it was last decoded.");
    EXPECT_EQ(dialog.FindWindow(wxID_OK)->GetToolTipText(), "Save these settings and apply them.");
    EXPECT_EQ(dialog.FindWindow(wxID_CANCEL)->GetToolTipText(), "Close without saving changes.");
    // Guards the walk itself: 50 or fewer controls would mean most of the dialog went unchecked.
    EXPECT_GT(controls, 50);
    pressCancel(dialog);
  });
  harness.run(AppSettings{});
}

TEST(SettingsDialog, ScreenshotsOfEveryPage) {
  // Switches a few settings away from their defaults so the pictures show enabled rows and a
  // callsign.
  AppSettings settings;
  settings.network.telnet = true;
  settings.network.commands = true;
  settings.station.callsign = "DL1ABC";
  settings.radio.backend = RadioBackend::Rigctld;
  DialogHarness harness;
  harness.script.then([](wxDialog& dialog) {
    for (int page = 0; page < 7; ++page) {
      showPage(dialog, page);
      const auto path = photograph(dialog, std::string("settings_page_") + pageNames[page]);
      EXPECT_TRUE(std::filesystem::exists(path));
    }
    // Radio page pictures for three modes, each named by the enum's integer value.
    for (const ReceiverMode mode :
         {ReceiverMode::SdrIq, ReceiverMode::SdrConsole, ReceiverMode::TciAudio}) {
      choose(namedAs<wxChoice>(dialog, "Mode"), modeEntry(mode));
      showPage(dialog, 0);
      photograph(dialog, "settings_radio_mode_" + std::to_string(static_cast<int>(mode)));
    }
    pressCancel(dialog);
  });
  harness.run(settings);
}

// Returns one past the bottom pixel of the lowest shown child, in page coordinates, or 0 with none
// shown. Example: a child at y = 300 with height 40 has GetBottom 339 and gives 340.
int lowestEdge(const wxWindow& page) {
  int lowest = 0;
  for (const wxWindow* child : page.GetChildren()) {
    if (child->IsShown()) lowest = std::max(lowest, child->GetRect().GetBottom() + 1);
  }
  return lowest;
}

// The last box of the tallest page once ended on the notebook's frame, its lower edge hidden.
TEST(SettingsDialog, EveryPageKeepsItsLastBoxOffItsLowerEdgeInEveryLanguage) {
  // The lowest shown child must end at least this many DIPs above the page's lower edge.
  constexpr int boxGap = 12;
  // Each pass builds a fresh harness, and the catalogue is destroyed at the end of its own pass.
  for (const bool chinese : {false, true}) {
    // In Chinese as the program shows it: GTK's own OK and Cancel follow the message locale.
    std::optional<ChineseCatalogue> catalogue;
    if (chinese) {
      // A failed ASSERT here ends the whole test, not just the Chinese pass.
      ASSERT_TRUE(catalogue.emplace(LibraryTexts::Chinese).loaded());
    }
    DialogHarness harness;
    harness.script.then([chinese](wxDialog& dialog) {
      wxNotebook& notebook = notebookOf(dialog);
      for (std::size_t index = 0; index < notebook.GetPageCount(); ++index) {
        showPage(dialog, static_cast<int>(index));
        const wxWindow& page = *notebook.GetPage(index);
        // The scrolled page shows its top; its content reaches down its whole virtual height.
        EXPECT_GE(page.GetVirtualSize().y - lowestEdge(page), dialog.FromDIP(boxGap))
            << pageNames[index] << (chinese ? " in Chinese" : "");
      }
      // GTK draws the OK and Cancel buttons with its own catalogue's texts.
      EXPECT_EQ(std::string(dgettext("gtk30", "_Cancel")), chinese ? "取消(_C)" : "_Cancel");
      // Converts the Calls enum value to the page index that showPage expects.
      showPage(dialog, static_cast<int>(SettingsPage::Calls));
      photograph(dialog, chinese ? "settings_page_calls_zh_CN" : "settings_page_calls_en");
      pressCancel(dialog);
    });
    harness.run(AppSettings{});
  }
}

// The machine's own lists, with no sound server to be reached: the dialog still opens, and offers
// desktop playback (opening it says the server is missing) but not application playback.
TEST(SettingsDialog, RealDeviceListsWithoutASoundServer) {
  // The value is copied at once, because a later setenv may invalidate the pointer that getenv
  // returned.
  const char* saved = getenv("PULSE_SERVER");
  const std::string previous = saved ? saved : "";
  // Points the sound server at a socket path that does not exist, so the real lists are built with
  // no server reachable.
  setenv("PULSE_SERVER", "unix:/nonexistent/kestrune-test-socket", 1);
  {
    // The harness lives in its own scope, so the dialog and its device queries are gone before the
    // variable is restored.
    DialogHarness harness;
    harness.devices = systemAudioDeviceSources();
    harness.script.then([](wxDialog& dialog) {
      EXPECT_GE(namedAs<wxChoice>(dialog, "Input device").GetCount(), 1u);
      const wxChoice& sources = namedAs<wxChoice>(dialog, "Capture from");
      // Exactly two sources: desktop loopback is offered, and application playback is not.
      ASSERT_EQ(sources.GetCount(), 2u);
      EXPECT_EQ(sources.GetString(0), "Recording device");
      EXPECT_EQ(sources.GetString(1), "Desktop playback (loopback)");
      EXPECT_GE(namedAs<wxChoice>(dialog, "Playback device").GetCount(), 1u);
      showPage(dialog, 1);
      photograph(dialog, "settings_audio_this_machine");
      pressCancel(dialog);
    });
    harness.run(AppSettings{});
  }
  // Restores the earlier value, or removes the variable if it was unset, so later tests see the
  // original environment.
  if (saved) {
    setenv("PULSE_SERVER", previous.c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
}

}  // namespace
}  // namespace kestrune::test
