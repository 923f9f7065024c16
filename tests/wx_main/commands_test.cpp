// Menus, tool bar and accelerators of the main window, and what the commands do.
#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/translation.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "german_numbers.h"
#include "main_window_fixture.h"
#include "test_process.h"
#include "main_logic/commands_table.h"
#include "ui_text/translated.h"

namespace kestrune::test {
namespace {

// Presses `keys` on the X server's keyboard with the pointer over the window and the window
// focused, as an operator types them; whether xdotool did so in time. The window's title must
// name it alone on the display. The toolkit runs meanwhile, so the server sees the title.
bool pressKeys(wxFrame& window, const std::vector<std::string>& keys) {
  const wxRect area = window.GetScreenRect();
  // "search --sync" waits until a window whose title matches exists. The ^ and $ anchors make the
  // title match exactly, which is why it must be unique on the display. "windowfocus --sync" then
  // waits for focus before "key" sends the keys that are appended below.
  std::vector<std::string> command{"xdotool",
                                   "mousemove",
                                   std::to_string(area.x + area.width / 2),
                                   std::to_string(area.y + area.height / 2),
                                   "search",
                                   "--sync",
                                   "--name",
                                   "^" + window.GetTitle().ToStdString() + "$",
                                   "windowfocus",
                                   "--sync",
                                   "key"};
  command.insert(command.end(), keys.begin(), keys.end());
  TestProcess xdotool(command, "/dev/null");
  // pumpUntil keeps the toolkit's events flowing while xdotool runs, so the window can answer the
  // X server. The result is whether the process ended before pumpUntil gave up.
  return pumpUntil([&] { return xdotool.ended(); });
}

// Walks the table recursively. Submenus are descended into and separators skipped. Every other
// item must be in the bar with its translated label and help, and must be checkable exactly when
// its kind is Check or Radio. count grows by one per such item, so the caller can check the total.
void expectItems(wxMenuBar& bar, std::span<const MenuItemSpec> items, int& count) {
  for (const MenuItemSpec& item : items) {
    if (item.kind == MenuItemKind::Submenu) {
      expectItems(bar, item.submenu, count);
      continue;
    }
    if (item.kind == MenuItemKind::Separator) continue;
    wxMenuItem* found = bar.FindItem(item.id);
    // An ASSERT in this void helper returns only from the current call, leaving the rest of that
    // menu unchecked. The test is still marked failed.
    ASSERT_NE(found, nullptr) << item.label;
    EXPECT_EQ(found->GetItemLabel(), translated(item.label)) << item.label;
    EXPECT_EQ(found->GetHelp(), translated(item.help)) << item.label;
    EXPECT_EQ(found->IsCheckable(),
              item.kind == MenuItemKind::Check || item.kind == MenuItemKind::Radio)
        << item.label;
    ++count;
  }
}

TEST(MainWindowCommands, MenusToolsAndAcceleratorsAreBuiltFromTheTable) {
  const ScopedDataFolder data;
  const OpenWindow window;
  wxMenuBar* bar = window->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->GetMenuCount(), 4u);
  EXPECT_EQ(bar->GetMenuLabel(0), "&File");
  EXPECT_EQ(bar->GetMenuLabel(3), "&Help");
  int items = 0;
  for (const MenuSpec& menu : menuBarSpec()) expectItems(*bar, menu.items, items);
  // 26 fixes the table's count of real items, so adding or removing an item means changing this
  // number.
  EXPECT_EQ(items, 26);

  const std::map<int, std::pair<int, int>> accelerators{
      {CommandId::StartStop, {wxACCEL_NORMAL, WXK_F2}},
      {CommandId::BandScope, {wxACCEL_NORMAL, WXK_F3}},
      {CommandId::Callsigns, {wxACCEL_NORMAL, WXK_F4}},
      {CommandId::TuneAt, {wxACCEL_CTRL, 'F'}},
      {CommandId::CloseTranscript, {wxACCEL_NORMAL, WXK_ESCAPE}}};
  for (const auto& [id, key] : accelerators) {
    // GetAccel returns a new entry that the caller must delete, hence the unique_ptr. A null
    // result means the item has no accelerator.
    std::unique_ptr<wxAcceleratorEntry> accel(bar->FindItem(id)->GetAccel());
    ASSERT_NE(accel, nullptr) << id;
    EXPECT_EQ(accel->GetFlags(), key.first) << id;
    EXPECT_EQ(accel->GetKeyCode(), key.second) << id;
  }

  wxToolBar* tools = window->toolBar;
  ASSERT_NE(tools, nullptr);
  for (const ToolSpec& tool : mainToolSpec()) {
    const wxToolBarToolBase* found = tools->FindById(tool.id);
    ASSERT_NE(found, nullptr) << tool.label;
    EXPECT_EQ(found->GetLabel(), translated(tool.label));
    // Only tools whose kind is Check may be toggled on the bar.
    EXPECT_EQ(found->CanBeToggled(), tool.kind == ToolKind::Check) << tool.label;
  }
  // The dial button sits outside the tool table but shares its command id with the ReadDial
  // command.
  EXPECT_EQ(window->readDialButton->GetId(), CommandId::ReadDial);
}

TEST(MainWindowCommands, EachCommandDoesItsWork) {
  const ScopedDataFolder data;
  const OpenWindow window;
  DialogRecorder dialogs;

  // Hiding both the bandmap and the spectrogram forces the transcript on and disables its toggle,
  // so the window never ends up empty.
  window.command(CommandId::ViewBandmap);
  EXPECT_FALSE(window->showBandmap);
  EXPECT_FALSE(window->bandmapHeader->IsShown());
  window.command(CommandId::ViewSpectrogram);
  EXPECT_FALSE(window->showSpectrogram);
  EXPECT_FALSE(window->canvas->IsShown());
  EXPECT_TRUE(window->showTranscript) << "the transcript fills the window";
  EXPECT_FALSE(window->GetMenuBar()->IsEnabled(CommandId::ViewTranscript));
  // Turning both panes back on re-enables the transcript toggle.
  window.command(CommandId::ViewBandmap);
  window.command(CommandId::ViewSpectrogram);
  EXPECT_TRUE(window->canvas->IsShown());
  EXPECT_TRUE(window->GetMenuBar()->IsEnabled(CommandId::ViewTranscript));

  window.command(CommandId::ViewTranscript);
  EXPECT_FALSE(window->transcriptPane->IsShown());
  window.command(CommandId::ViewTranscript);
  EXPECT_TRUE(window->transcriptPane->IsShown());
  // CloseTranscript both hides the pane and unchecks its menu item.
  window.command(CommandId::CloseTranscript);
  EXPECT_FALSE(window->showTranscript);
  EXPECT_FALSE(window->GetMenuBar()->IsChecked(CommandId::ViewTranscript));

  window.command(CommandId::ViewToolbar);
  EXPECT_FALSE(window->toolBar->IsShown());
  EXPECT_FALSE(window->GetMenuBar()->IsChecked(CommandId::ViewToolbar));
  window.command(CommandId::ViewToolbar);
  EXPECT_TRUE(window->toolBar->IsShown());

  window.command(CommandId::AlwaysOnTop);
  EXPECT_TRUE(window->HasFlag(wxSTAY_ON_TOP));
  EXPECT_TRUE(window->GetMenuBar()->IsChecked(CommandId::AlwaysOnTop));
  window.command(CommandId::AlwaysOnTop);
  EXPECT_FALSE(window->HasFlag(wxSTAY_ON_TOP));

  // Blind mode stops decoding while it is set and restores it when cleared. The tool bar button's
  // state follows the mode.
  window.command(CommandId::BlindMode);
  EXPECT_TRUE(window->blind);
  EXPECT_FALSE(window->receiver.decoding);
  EXPECT_TRUE(window->toolBar->GetToolState(CommandId::BlindMode));
  window.command(CommandId::BlindMode);
  EXPECT_FALSE(window->blind);
  EXPECT_TRUE(window->receiver.decoding);

  // DialogRecorder records any dialog, so an empty list proves neither command asked anything of a
  // stopped receiver.
  window.command(CommandId::ResetSession);
  window.command(CommandId::DeleteAllLabels);
  EXPECT_TRUE(dialogs.shown.empty()) << "reset and delete work on a stopped receiver";

  // About and Licenses each add exactly one dialog, recorded in order with its title.
  window.command(wxID_ABOUT);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown.back().title, "About Kestrune");
  window.command(CommandId::Licenses);
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown.back().title, "Licenses");
}

// Each entry is typed into the Tune dialog. A whole number of hertz from 1 to 100'000'000'000
// starts a CAT request. Anything else shows an error box and starts no request.
TEST(MainWindowCommands, TuneTakesWholeHertzAndRefusesTheRest) {
  const ScopedDataFolder data;
  writeSettings(data, "[Radio]\nBackend=1\nHost=127.0.0.1\nPort=1\n");
  const OpenWindow window;
  DialogRecorder dialogs;
  struct Case {
    const char* entry;
    bool accepted;
  } cases[] = {{"14025000", true}, {"100000000000", true},  {"0", false},
               {"-5", false},      {"100000000001", false}, {"14 MHz", false}};
  for (const Case& c : cases) {
    dialogs.shown.clear();
    dialogs.entryText = c.entry;
    // catRequest is reset before each entry, so valid() reflects only that entry.
    window->catRequest = {};
    window.command(CommandId::TuneAt);
    ASSERT_FALSE(dialogs.shown.empty()) << c.entry;
    EXPECT_EQ(dialogs.shown[0].title, "Tune Receiver") << c.entry;
    if (c.accepted) {
      EXPECT_EQ(dialogs.shown.size(), 1u) << c.entry;
      EXPECT_TRUE(window->catRequest.valid()) << c.entry << ": the radio is tuned";
      EXPECT_EQ(window->statusText, L"Tuning receiver...");
      // The request fails on its own (nothing listens on port 1); it is collected unseen.
      window->catRequest.wait();
    } else {
      // A refused entry gives two dialogs: the Tune entry first, then the error box.
      ASSERT_EQ(dialogs.shown.size(), 2u) << c.entry;
      EXPECT_EQ(dialogs.shown[1].title, "Kestrune");
      EXPECT_EQ(dialogs.shown[1].message, "Enter a positive frequency in hertz, up to 100 GHz.");
      EXPECT_FALSE(window->catRequest.valid()) << c.entry;
    }
  }
}

// Once the menu bar is hidden, only a bare F10, or Alt with no other modifier, restores it.
// Ctrl+F10, Alt+Shift, Alt+F10 and a plain letter leave it hidden. The accelerators keep working
// while it is hidden, and the restored bar's item is checked.
TEST(MainWindowCommands, HiddenMenuBarComesBackWithAltOrF10Only) {
  const ScopedDataFolder data;
  const OpenWindow window;
  // Sends a synthetic char-hook event with the given modifiers straight through the window's
  // handlers, without going through the X server.
  const auto press = [&](int key, bool alt, bool ctrl, bool shift) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = key;
    event.m_altDown = alt;
    event.m_controlDown = ctrl;
    event.m_shiftDown = shift;
    event.SetEventObject(&*window);
    window->ProcessWindowEvent(event);
  };
  {
    // Answering No keeps the bar. The recorder is scoped, so its answer does not apply to later
    // dialogs.
    DialogRecorder keep(wxID_NO);
    window.command(CommandId::ViewMenuBar);
    ASSERT_EQ(keep.shown.size(), 1u);
    EXPECT_EQ(keep.shown[0].title, "Hide Menu Bar");
    EXPECT_NE(window->GetMenuBar(), nullptr) << "kept on No";
  }
  struct Case {
    int key;
    bool alt, ctrl, shift;
    bool restores;
  } cases[] = {{WXK_F10, false, true, false, false}, {WXK_ALT, true, false, true, false},
               {WXK_F10, true, false, false, false}, {'A', false, false, false, false},
               {WXK_F10, false, false, false, true}, {WXK_ALT, true, false, false, true}};
  for (const Case& c : cases) {
    DialogRecorder hide(wxID_YES);
    // The bar is hidden again only if the previous case restored it, so every case starts from a
    // hidden bar.
    if (window->GetMenuBar() != nullptr) window.command(CommandId::ViewMenuBar);
    ASSERT_EQ(window->GetMenuBar(), nullptr);
    ASSERT_NE(window->hiddenMenuBar, nullptr);
    EXPECT_TRUE(window->GetAcceleratorTable()->IsOk()) << "F2, F3, F4, Ctrl+F and Esc still work";
    press(c.key, c.alt, c.ctrl, c.shift);
    EXPECT_EQ(window->GetMenuBar() != nullptr, c.restores) << c.key << c.alt << c.ctrl << c.shift;
  }
  // After the last case restores the bar, the stored bar is cleared and the window's own
  // accelerator table is no longer valid.
  EXPECT_EQ(window->hiddenMenuBar, nullptr);
  EXPECT_FALSE(window->GetAcceleratorTable()->IsOk());
  EXPECT_TRUE(window->GetMenuBar()->IsChecked(CommandId::ViewMenuBar));
}

// GTK gives its stock exit item the key Ctrl+Q, which would end decoding and spotting without a
// question. F4 after it tells when the keys have been handled.
TEST(MainWindowCommands, CtrlQLeavesTheWindowOpenWithTheMenuBarShownOrHidden) {
  const ScopedDataFolder data;
  const OpenWindow window;
  // A title that carries the process id lets pressKeys find this window alone, even with other
  // test runs on the same display.
  window->SetTitle(wxString::Format("Kestrune keys %d", static_cast<int>(::getpid())));
  int closeRequests = 0;
  // Each close request is counted and vetoed. If Ctrl+Q reached the window, the count would rise
  // but the window would stay open.
  window->Bind(wxEVT_CLOSE_WINDOW, [&](wxCloseEvent& event) {
    ++closeRequests;
    event.Veto();
  });
  ASSERT_TRUE(pumpUntil([&] { return window->IsShownOnScreen(); }));
  // F4 toggles the calls frame. A change in its visibility shows the keys sent before it were
  // handled.
  const auto callsShown = [&] {
    return window->callsFrame != nullptr && window->callsFrame->IsShown();
  };
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "menu bar hidden" : "menu bar shown");
    if (hidden) {
      DialogRecorder hide(wxID_YES);
      window.command(CommandId::ViewMenuBar);
      ASSERT_EQ(window->GetMenuBar(), nullptr);
    }
    const bool shownBefore = callsShown();
    ASSERT_TRUE(pressKeys(*window, {"ctrl+q", "F4"}));
    ASSERT_TRUE(pumpUntil([&] { return callsShown() != shownBefore; })) << "F4 was not handled";
    // Lets anything still queued behind F4 run before the close requests are counted.
    pumpEvents();
    EXPECT_EQ(closeRequests, 0);
  }
  window.command(CommandId::Exit);
  // Exit goes through the same close event, which shows that the counter would have seen Ctrl+Q.
  EXPECT_EQ(closeRequests, 1) << "Exit still asks the window to close";
}

// Whether the picture of the bar shows something drawn at its left end, where the first tools sit.
bool toolsDrawn(const wxImage& bar) {
  // Only the first 100 columns are scanned. A pixel counts as ink when its summed RGB difference
  // from the top-left pixel exceeds 90. For example, a background of (240,240,240) and a pixel of
  // (200,200,200) differ by 120, so that pixel counts.
  constexpr int firstTools = 100;
  constexpr int inkDistance = 90;
  for (int y = 0; y < bar.GetHeight(); ++y) {
    // The min keeps a bar narrower than 100 pixels within its picture.
    for (int x = 0; x < std::min(firstTools, bar.GetWidth()); ++x) {
      if (std::abs(bar.GetRed(x, y) - bar.GetRed(0, 0)) +
              std::abs(bar.GetGreen(x, y) - bar.GetGreen(0, 0)) +
              std::abs(bar.GetBlue(x, y) - bar.GetBlue(0, 0)) >
          inkDistance) {
        return true;
      }
    }
  }
  return false;
}

// A GTK tool bar too narrow for its items hides the last ones; the Read dial button then has no
// way to it at all. Down to the window's narrowest width every tool and the button stay in sight:
// the tools give up their labels under the icons for tips when the labels do not fit.
TEST(MainWindowToolBar, EveryToolAndTheDialButtonStayInSightDownToTheNarrowestWidth) {
  // The Chinese window moves the process's message locale; later windows' GTK texts stay English.
  const KeptLocale locale;
  // Where the window finds the build's catalogues, besides beside its own program.
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(KESTRUNE_LOCALE_DIR);
  // Runs in English and Chinese at 620 and 900 pixels. At 900 the labels show under the icons
  // (wxTB_TEXT) and the tips are empty. At 620 the labels are dropped and each moves into its
  // tool's tip.
  for (const std::string language : {"en", "zh_CN"}) {
    SCOPED_TRACE(language);
    const ScopedDataFolder data;
    writeSettings(data, "[Misc]\nLanguage=" + language + "\n");
    const OpenWindow window;
    wxToolBar& bar = *window->toolBar;
    for (const int width : {620, 900}) {
      SCOPED_TRACE(width);
      const bool labelled = width == 900;
      window->SetSize(width, -1);
      const auto dialRect = [&] { return window->readDialButton->GetRect(); };
      // Waits until the bar has taken the new width, its text flag matches the width, and the dial
      // button lies wholly inside the window.
      ASSERT_TRUE(pumpUntil([&] {
        return bar.GetSize().GetWidth() == width && bar.HasFlag(wxTB_TEXT) == labelled &&
               dialRect().x > 0 && dialRect().GetRight() < width;
      })) << "bar "
          << bar.GetSize().GetWidth() << " wide, Read dial at " << dialRect().x << "+"
          << dialRect().width;
      // The best size is cached. Invalidating it makes GetBestSize recompute for the current
      // labels, so an overflow shows up as a best width larger than the actual one.
      bar.InvalidateBestSize();
      EXPECT_LE(bar.GetBestSize().GetWidth(), bar.GetSize().GetWidth()) << "nothing overflows";
      for (const ToolSpec& tool : mainToolSpec()) {
        const wxToolBarToolBase* found = bar.FindById(tool.id);
        ASSERT_NE(found, nullptr) << tool.label;
        EXPECT_EQ(found->GetLabel(), translated(tool.label));
        EXPECT_EQ(found->GetShortHelp(), labelled ? wxString() : translated(tool.label));
      }
      const std::string name = "tool_bar_" + language + "_" + std::to_string(width);
      // toolsDrawn is passed as the condition to screenshotUntil and is checked again on the
      // picture it returns.
      EXPECT_TRUE(toolsDrawn(screenshotUntil(bar, name, toolsDrawn))) << "the tools are drawn";
    }
    // Only the English run reads "Receiver" on the Start/Stop tool, which shows the Chinese run
    // really used its catalogue.
    EXPECT_EQ(bar.FindById(CommandId::StartStop)->GetLabel() == "Receiver", language == "en");
  }
  // The next windows choose their language again; texts without one stay English.
  wxTranslations::Set(nullptr);
}

// Each bad setting must make StartStop show exactly one error box with the given message, leave
// the receiver inactive, and set the first status field to "Receiver stopped".
TEST(MainWindowCommands, StartFailuresAreReportedAndLeaveTheReceiverStopped) {
  struct Case {
    const char* label;
    std::string settings;
    wxString message;
  } cases[] = {
      {"missing sound card", "[Receiver]\nInputName=No such card\n",
       "The selected recording device is unavailable."},
      {"bad TCI host", "[Receiver]\nMode=3\n[TCI]\nHost=bad host\n",
       "Enter a TCI host name or IP address and port."},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh data folder and window, so one case's settings do not carry into the
    // next.
    const ScopedDataFolder data;
    writeSettings(data, c.settings);
    const OpenWindow window;
    DialogRecorder dialogs;
    window.command(CommandId::StartStop);
    ASSERT_EQ(dialogs.shown.size(), 1u) << c.label;
    EXPECT_EQ(dialogs.shown[0].title, "Kestrune") << c.label;
    EXPECT_EQ(dialogs.shown[0].message, c.message) << c.label;
    EXPECT_FALSE(window->receiverActive()) << c.label;
    EXPECT_EQ(window.field(0), "Receiver stopped") << c.label;
  }
}

}  // namespace
}  // namespace kestrune::test
