// The main window's waterfall appearance dialog and its tool windows, in a real window.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "main_window_fixture.h"
#include "modal_dialog.h"
#include "main_logic/commands_table.h"

namespace kestrune::test {
namespace {

// Returns the first direct child of parent that has the given type, and if name is not empty, the
// first whose GetName matches. Grandchildren are not searched, so a control inside a nested panel
// is not found.
template <typename Control>
Control* findChild(wxWindow& parent, const wxString& name = wxEmptyString) {
  for (wxWindow* child : parent.GetChildren()) {
    auto* control = dynamic_cast<Control*>(child);
    if (control != nullptr && (name.empty() || control->GetName() == name)) return control;
  }
  return nullptr;
}

// A history of 200 columns with levels rising across it, drawn once.
void fillHistory(MainWindow& window) {
  std::vector<std::uint8_t> rows;
  // Each of the 200 columns holds 300 values of 50 + column / 2, so the levels rise from 50 to 149
  // across the history.
  for (int column = 0; column < 200; ++column) rows.insert(rows.end(), 300, 50 + column / 2);
  window.display.append({10, 300, 10.0}, rows, 0);
  // The test waits for a rebuild after this count, not merely for a projection, so the pixels
  // compared later come from the appended data.
  const std::uint64_t rebuilds = window.display.rebuilds();
  window.canvas->Refresh(false);
  ASSERT_TRUE(pumpUntil([&] {
    return window.display.projection().has_value() && window.display.rebuilds() != rebuilds;
  }));
}

void moveSlider(wxDialog& dialog, const char* name, int value) {
  auto* slider = findChild<wxSlider>(dialog, name);
  ASSERT_NE(slider, nullptr) << name;
  // SetValue raises no event, so the slider event is built and sent by hand with the new value to
  // reach the dialog's handler.
  slider->SetValue(value);
  wxCommandEvent moved(wxEVT_SLIDER, slider->GetId());
  moved.SetEventObject(slider);
  moved.SetInt(value);
  slider->GetEventHandler()->ProcessEvent(moved);
}

void setColorPalette(wxDialog& dialog, bool on) {
  // Takes the first checkbox child, which is the dialog's colour option. As with the slider, the
  // click event is sent by hand.
  auto* color = findChild<wxCheckBox>(dialog);
  ASSERT_NE(color, nullptr);
  color->SetValue(on);
  wxCommandEvent clicked(wxEVT_CHECKBOX, color->GetId());
  clicked.SetEventObject(color);
  clicked.SetInt(on ? 1 : 0);
  color->GetEventHandler()->ProcessEvent(clicked);
}

TEST(WaterfallAppearance, PreviewRecoloursTheWholeHistoryAndCancelRestoresIt) {
  const ScopedDataFolder data;
  const OpenWindow window;
  fillHistory(*window);
  // Pixels and palette are captured before the dialog opens, so the state after cancel can be
  // compared against them exactly.
  const std::vector<Rgba> before = window->display.pixels();
  const auto palette = window->display.palette();

  std::vector<Rgba> previewed;
  // The callback acts on the dialog opened by the command below. The previewed pixels are copied
  // out before cancelling.
  whenModal([&](wxDialog& dialog) {
    saveScreenshot(dialog, "waterfall_settings_dialog");
    moveSlider(dialog, "Brightness", 85);
    setColorPalette(dialog, false);
    const std::uint64_t rebuilds = window->display.rebuilds();
    // The preview's rebuild happens while events are pumped, so the test waits for the count to
    // change before reading the pixels.
    EXPECT_TRUE(pumpUntil([&] { return window->display.rebuilds() != rebuilds; }));
    previewed = window->display.pixels();
    dialog.EndModal(wxID_CANCEL);
  });
  window.command(CommandId::WaterfallDialog);

  ASSERT_EQ(previewed.size(), before.size());
  // The oldest column (slot 0) is recoloured as well as the newest, in a row with signal.
  const std::size_t row = static_cast<std::size_t>(window->display.projection()->rows / 2) *
                          SignalDisplay::historyColumns;
  EXPECT_NE(previewed[row], before[row]);
  EXPECT_NE(previewed[row + 199], before[row + 199]);
  // After cancel, the settings are back at the defaults 50/50/50 with colour on, and the palette
  // is unchanged.
  EXPECT_EQ(window->waterfall, (WaterfallSettings{50, 50, 50, true}));
  EXPECT_EQ(window->display.palette(), palette);
  const std::uint64_t rebuilds = window->display.rebuilds();
  window->canvas->Refresh(false);
  ASSERT_TRUE(pumpUntil([&] { return window->display.rebuilds() != rebuilds; }));
  EXPECT_EQ(window->display.pixels(), before) << "the old picture exactly";
  // Cancel writes no settings file.
  EXPECT_FALSE(std::filesystem::exists(data.dataFolder() / "settings.ini"));
}

TEST(WaterfallAppearance, OkWritesAllFiveKeys) {
  const ScopedDataFolder data;
  const OpenWindow window;
  whenModal([&](wxDialog& dialog) {
    auto* scale = findChild<wxSpinCtrl>(dialog);
    ASSERT_NE(scale, nullptr);
    // The spin control starts at the default of 8 Hz per pixel.
    EXPECT_EQ(scale->GetValue(), 8);
    EXPECT_EQ(scale->GetName(), "Frequency scale (Hz per pixel)");
    scale->SetValue(20);
    dialog.EndModal(wxID_OK);
  });
  window.command(CommandId::WaterfallDialog);
  // OK applies the scale both to the stored value and to the live layout view.
  EXPECT_EQ(window->hzPerPixel, 20);
  EXPECT_EQ(window->layout.view.hzPerPixel, 20) << "the view took the new scale";
  const std::string file = fileContents(data.dataFolder() / "settings.ini");
  // All five keys are written even though only the scale changed.
  for (const char* key : {"Brightness=50", "Contrast=50", "Gamma=50", "Color=1", "HzPerPixel=20"}) {
    EXPECT_NE(file.find(key), std::string::npos) << key << " in\n" << file;
  }
}

TEST(WaterfallAppearance, OkSavesThePaletteItPreviewed) {
  const ScopedDataFolder data;
  WaterfallSettings previewed;
  {
    const OpenWindow window;
    std::array<Rgba, 256> previewedPalette{};
    whenModal([&](wxDialog& dialog) {
      moveSlider(dialog, "Brightness", 85);
      moveSlider(dialog, "Contrast", 30);
      moveSlider(dialog, "Gamma", 70);
      setColorPalette(dialog, false);
      // The settings and palette are read while the dialog is still open, so they are the
      // previewed values that OK must keep.
      previewed = window->waterfall;
      previewedPalette = window->display.palette();
      dialog.EndModal(wxID_OK);
    });
    window.command(CommandId::WaterfallDialog);
    EXPECT_EQ(previewed, (WaterfallSettings{85, 30, 70, false}));
    EXPECT_EQ(window->waterfall, previewed) << "kept in force";
    EXPECT_EQ(window->display.palette(), previewedPalette);
    const std::string file = fileContents(data.dataFolder() / "settings.ini");
    for (const char* key :
         {"Brightness=85", "Contrast=30", "Gamma=70", "Color=0", "HzPerPixel=8"}) {
      EXPECT_NE(file.find(key), std::string::npos) << key << " in\n" << file;
    }
  }
  const OpenWindow reopened;
  EXPECT_EQ(reopened->waterfall, previewed) << "the next start shows the same palette";
}

// Builds a presence row last heard now. An rfHz of 0 means there is no radio frequency, and the
// list then shows the offset.
CallsignPresence presenceRow(std::uint64_t sequence, long long rfHz, int offset,
                             const wchar_t* call, std::uint32_t color) {
  CallsignPresence row;
  row.sequence = sequence;
  row.rfHz = rfHz;
  row.offset = offset;
  row.call = call;
  row.color = color;
  row.lastHeard = std::chrono::steady_clock::now();
  return row;
}

// Returns each row's item data, the row's sequence, in display order.
std::vector<std::uint64_t> listedSequences(wxListCtrl& list) {
  std::vector<std::uint64_t> order;
  for (long i = 0; i < list.GetItemCount(); ++i) order.push_back(list.GetItemData(i));
  return order;
}

TEST(ToolWindows, CallsignsListSortsKeepsTheSelectionAndHidesWhenClosed) {
  const ScopedDataFolder data;
  const OpenWindow window;
  EXPECT_EQ(window->callsFrame, nullptr) << "made on first use";
  window->presence = {presenceRow(1, 14'025'500, 500, L"DL1ABC", 0x2E7D32),
                      presenceRow(2, 0, 700, L"G4XYZ", 0x1565C0),
                      presenceRow(3, 14'021'000, 900, L"OK2XX", 0xAD1457)};
  window.command(CommandId::Callsigns);
  ASSERT_NE(window->callsFrame, nullptr);
  EXPECT_TRUE(window->callsFrame->IsShown());
  EXPECT_TRUE(window->GetMenuBar()->IsChecked(CommandId::Callsigns));
  wxListCtrl& list = *window->callsList;
  // Rows are sorted by the shown value, ascending: 700 (the offset), then 14021000, then 14025500.
  EXPECT_EQ(listedSequences(list), (std::vector<std::uint64_t>{2, 3, 1}));
  EXPECT_EQ(list.GetItemText(0, 0), "700") << "no radio frequency: the offset";
  EXPECT_EQ(list.GetItemText(1, 0), "14021000");
  EXPECT_EQ(list.GetItemText(1, 1), "OK2XX");

  list.SetItemState(2, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);  // DL1ABC
  window->presence.push_back(presenceRow(4, 0, 300, L"K1AB", 0x6A1B9A));
  window->updateCalls();
  EXPECT_EQ(listedSequences(list), (std::vector<std::uint64_t>{4, 2, 3, 1}));
  // The selection follows the sequence, not the index: K1AB at 300 sorts first, so DL1ABC moves
  // from row 2 to row 3.
  EXPECT_EQ(list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 3)
      << "DL1ABC stays selected at its new place";
  pumpEvents();
  saveScreenshot(*window->callsFrame, "callsigns_window");

  // A row of an old generation opens nothing.
  window->presence[0].generation = window->receiver.generation + 1;
  wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, list.GetId());
  activated.SetEventObject(&list);
  activated.m_itemIndex = 0;
  // The item data carries the sequence, the same value that listedSequences reads.
  activated.m_item.SetData(static_cast<long>(window->presence[0].sequence));
  list.GetEventHandler()->ProcessEvent(activated);
  EXPECT_FALSE(window->selected.has_value());

  // Closing hides the frame and unchecks the menu item. The list stays valid for the checks after
  // it is shown again.
  window->callsFrame->Close();
  pumpEvents();
  ASSERT_NE(window->callsFrame, nullptr) << "hidden, not destroyed";
  EXPECT_FALSE(window->callsFrame->IsShown());
  EXPECT_FALSE(window->GetMenuBar()->IsChecked(CommandId::Callsigns));
  window.command(CommandId::Callsigns);
  EXPECT_TRUE(window->callsFrame->IsShown());
  EXPECT_EQ(list.GetItemCount(), 4) << "rebuilt when shown again";
}

TEST(ToolWindows, BandScopeIsMadeOnFirstUseAndToggles) {
  const ScopedDataFolder data;
  const OpenWindow window;
  EXPECT_EQ(window->scopeFrame, nullptr);
  window.command(CommandId::BandScope);
  ASSERT_NE(window->scopeFrame, nullptr);
  EXPECT_TRUE(window->scopeFrame->IsShown());
  EXPECT_EQ(window->scopeFrame->GetSize(), wxSize(630, 150));
  EXPECT_TRUE(window->GetMenuBar()->IsChecked(CommandId::BandScope));
  // A second use of the same command hides the scope and unchecks the menu item.
  window.command(CommandId::BandScope);
  EXPECT_FALSE(window->scopeFrame->IsShown());
  EXPECT_FALSE(window->GetMenuBar()->IsChecked(CommandId::BandScope));
}

void mouse(MainWindow& window, wxEventType type, int x, int y, bool shift = false,
           int rotation = 0) {
  wxMouseEvent event(type);
  event.SetEventObject(window.canvas);
  event.m_x = x;
  event.m_y = y;
  event.SetShiftDown(shift);
  event.m_wheelRotation = rotation;
  // The wheel delta is 120 per notch, so a rotation of 60 is half a notch.
  event.m_wheelDelta = 120;
  window.canvas->GetEventHandler()->ProcessEvent(event);
}

TEST(WaterfallMouse, ClickSelectsShiftClickPinsAndHalfNotchesPanOnceInTwo) {
  const ScopedDataFolder data;
  const OpenWindow window;
  // The layout follows the canvas's size, which the toolkit gives it once the window is shown.
  ASSERT_TRUE(pumpUntil([&] {
    return window->layout.historyLeft < window->layout.historyRight &&
           window->layout.view.top < window->layout.view.bottom;
  }));
  const BandmapLayout layout = window->layout;
  Channel signal;
  signal.id = 5;
  signal.frequency = 1000;
  window->channels = {signal};
  const int x = (layout.historyLeft + layout.historyRight) / 2;
  // The canvas row of the channel's 1000 Hz frequency; the clicks below are placed relative to it.
  const int row = layout.view.yAt(1000);

  // Selection tolerance: a click 8 rows from the signal hits it, and 9 rows misses.
  mouse(*window, wxEVT_LEFT_DOWN, x, row + 9);
  EXPECT_FALSE(window->selected.has_value()) << "9 rows away";
  mouse(*window, wxEVT_LEFT_DOWN, x, row + 8);
  ASSERT_TRUE(window->selected.has_value()) << "8 rows away";
  EXPECT_EQ(window->selected->id, 5U);
  // Clicking the signal that is already selected deselects it.
  mouse(*window, wxEVT_LEFT_DOWN, x, row);
  EXPECT_FALSE(window->selected.has_value()) << "a second click deselects";

  // Shift-click 20 rows away pins the frequency under the pointer, not the nearby signal.
  mouse(*window, wxEVT_LEFT_DOWN, x, row - 20, true);
  ASSERT_TRUE(window->pin.has_value());
  EXPECT_EQ(window->pin->offset, layout.view.hzAt(row - 20));
  // No dial frequency was set, so the pin has no radio frequency and keeps only the offset.
  EXPECT_EQ(window->pin->rfHz, 0) << "no radio origin";

  const int start = window->layout.view.startHz;
  // The first 60 is accumulated without panning. The second completes a notch of 120 and pans
  // once.
  mouse(*window, wxEVT_MOUSEWHEEL, x, row, false, 60);
  EXPECT_EQ(window->layout.view.startHz, start) << "half a notch";
  mouse(*window, wxEVT_MOUSEWHEEL, x, row, false, 60);
  EXPECT_GT(window->layout.view.startHz, start) << "the second half pans to higher frequencies";
}

}  // namespace
}  // namespace kestrune::test
