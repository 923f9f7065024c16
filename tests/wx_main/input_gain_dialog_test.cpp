/*
 * Tests the input gain dialog through showInputGainDialog. A hook registered with whenModal drives
 * the slider and buttons while the dialog is modal. Once the call returns, each test checks the
 * returned outcome, the gains passed to the apply callback, and the settings file. Each test uses
 * its own scoped data folder and opens the settings file there before the dialog. A folder named
 * settings.ini makes the save fail.
 */
#include "wx_main/input_gain_dialog.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include "gui_test.h"
#include "settings/settings_location.h"
#include "modal_dialog.h"
#include "status_bar_frame.h"
#include "window_finder.h"

namespace kestrune {
namespace {

// Keeps only the config part of what openSettingsFile opens for the folder. The tests pass it
// dereferenced to the dialog and reset it afterwards to close it.
SettingsFile settingsFile(const std::filesystem::path& folder) {
  return openSettingsFile(folder).config;
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Matched by prefix only, because the number after "Digital gain" changes with the slider.
wxStaticText* valueText(wxDialog& dialog) {
  return findChild<wxStaticText>(
      dialog, [](wxStaticText& text) { return text.GetLabel().StartsWith("Digital gain"); });
}

wxButton* button(wxDialog& dialog, const wxString& label) {
  return findChild<wxButton>(dialog, [&](wxButton& b) { return b.GetLabel() == label; });
}

// SetValue alone raises no slider event, so the event is sent by hand to run the dialog's handler.
// The ASSERT only leaves this helper, not the calling test.
void moveSlider(wxDialog& dialog, int value) {
  wxSlider* slider = findChild<wxSlider>(dialog);
  ASSERT_NE(slider, nullptr);
  slider->SetValue(value);
  sendCommand(*slider, wxEVT_SLIDER);
}

TEST(InputGainDialog, GainAppliedLiveResetAndSavedOnce) {
  kestrune::test::ScopedDataFolder folder;
  const auto path = folder.path() / "settings.ini";
  auto config = settingsFile(folder.path());
  StatusBarFrame window;
  std::vector<int> applied;
  whenModal([&](wxDialog& dialog) {
    EXPECT_EQ(dialog.GetTitle(), "Input Gain");
    // Escape ends the dialog with OK and there is no Cancel button, so every way out keeps the
    // gain.
    EXPECT_EQ(dialog.GetEscapeId(), wxID_OK);
    EXPECT_EQ(findChild<wxButton>(dialog, [](wxButton& b) { return b.GetId() == wxID_CANCEL; }),
              nullptr);
    wxSlider* slider = findChild<wxSlider>(dialog);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetMin(), -30);
    EXPECT_EQ(slider->GetMax(), 30);
    EXPECT_EQ(slider->GetValue(), 0);
    ASSERT_NE(valueText(dialog), nullptr);
    EXPECT_EQ(valueText(dialog)->GetLabel(), "Digital gain  +0 dB");

    // Just above the meter, right edges aligned, 12 pixels between them.
    const wxRect meter = window.meter->GetScreenRect();
    const wxRect placed = dialog.GetScreenRect();
    EXPECT_EQ(placed.x + placed.width, meter.x + meter.width);
    // The 12-pixel gap is in device-independent pixels, hence FromDIP.
    EXPECT_EQ(placed.y + placed.height + dialog.FromDIP(12), meter.y);

    moveSlider(dialog, 6);
    EXPECT_EQ(valueText(dialog)->GetLabel(), "Digital gain  +6 dB");
    kestrune::test::pumpEvents();
    kestrune::test::saveScreenshot(dialog, "input_gain_dialog");
    ASSERT_NE(button(dialog, "Reset"), nullptr);
    sendCommand(*button(dialog, "Reset"), wxEVT_BUTTON);
    EXPECT_EQ(slider->GetValue(), 0);
    EXPECT_EQ(valueText(dialog)->GetLabel(), "Digital gain  +0 dB");
    moveSlider(dialog, -12);
    EXPECT_EQ(valueText(dialog)->GetLabel(), "Digital gain  -12 dB");
    ASSERT_NE(button(dialog, "Done"), nullptr);
    sendCommand(*button(dialog, "Done"), wxEVT_BUTTON);
  });
  // Parent frame, meter to place the dialog against, starting gain 0, a callback recording each
  // gain applied, and the settings file.
  const InputGainOutcome outcome = showInputGainDialog(
      {window.frame, window.meter, 0, [&](int gain) { applied.push_back(gain); }, *config});
  EXPECT_EQ(outcome.gainDb, -12);
  EXPECT_EQ(outcome.save, InputGainSave::Saved);
  // The leading 0 comes before any move; then 6, 0 from Reset, and -12. Every step is applied
  // live, but only -12 is saved.
  EXPECT_EQ(applied, (std::vector<int>{0, 6, 0, -12}));
  EXPECT_NE(contents(path).find("InputGainDb=-12"), std::string::npos) << contents(path);
}

// Moving away and back to the starting -7 counts as Unchanged. The settings file is closed before
// the check, so closing writes nothing either.
TEST(InputGainDialog, UnchangedGainWritesNothing) {
  kestrune::test::ScopedDataFolder folder;
  const auto path = folder.path() / "settings.ini";
  auto config = settingsFile(folder.path());
  StatusBarFrame window;
  whenModal([&](wxDialog& dialog) {
    moveSlider(dialog, 9);
    moveSlider(dialog, -7);
    dialog.EndModal(wxID_OK);
  });
  const auto outcome = showInputGainDialog({window.frame, window.meter, -7, [](int) {}, *config});
  EXPECT_EQ(outcome.gainDb, -7);
  EXPECT_EQ(outcome.save, InputGainSave::Unchanged);
  config.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(InputGainDialog, FailedSaveKeepsTheGainInForce) {
  kestrune::test::ScopedDataFolder folder;
  auto config = settingsFile(folder.path());
  // settings.ini cannot be written where a folder of that name stands.
  const auto path = folder.path() / "settings.ini";
  std::filesystem::create_directory(path);
  StatusBarFrame window;
  int inForce = 0;
  whenModal([&](wxDialog& dialog) {
    moveSlider(dialog, 3);
    dialog.EndModal(wxID_OK);
  });
  const auto outcome = showInputGainDialog(
      {window.frame, window.meter, 0, [&](int gain) { inForce = gain; }, *config});
  EXPECT_EQ(outcome.save, InputGainSave::Failed);
  EXPECT_EQ(outcome.gainDb, 3);
  EXPECT_EQ(inForce, 3);
  // The failure text is one line: a space, not a line break, joins the two sentences.
  EXPECT_EQ(outcome.saveFailure,
            "Could not save input gain. Could not write the settings file " + path.string() + " (" +
                std::make_error_code(std::errc::is_a_directory).message() + ").");
}

}  // namespace
}  // namespace kestrune
