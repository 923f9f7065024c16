// Failures the main window reports, each in one place: a settings file that cannot be written
// (also when the window closes after that) and outside pages that cannot be opened. The toolkit's
// log shows its errors as boxes here, as in the program, so a box of the toolkit's own is seen.
#include <gtest/gtest.h>

#include <wx/log.h>
#include <wx/slider.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "main_window_fixture.h"
#include "modal_dialog.h"
#include "window_finder.h"
#include "main_logic/commands_table.h"

namespace kestrune::test {
namespace {

// The program's log target for the object's lifetime: errors come up as boxes at idle time.
class ToolkitLogBoxes {
 public:
  ToolkitLogBoxes() : previous(wxLog::SetActiveTarget(new wxLogGui)) {}
  ~ToolkitLogBoxes() { delete wxLog::SetActiveTarget(previous); }
  ToolkitLogBoxes(const ToolkitLogBoxes&) = delete;
  ToolkitLogBoxes& operator=(const ToolkitLogBoxes&) = delete;

 private:
  wxLog* previous;
};

// Environment variables set for the object's lifetime, restored after.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

std::vector<std::string> titles(const DialogRecorder& boxes) {
  std::vector<std::string> shown;
  for (const DialogRecorder::Shown& box : boxes.shown) shown.push_back(box.title.utf8_string());
  return shown;
}

// settings.ini cannot be written where a folder of that name stands, whoever runs the test.
class UnwritableSettings : public ::testing::Test {
 protected:
  UnwritableSettings() {
    std::filesystem::create_directories(data.dataFolder() / "settings.ini");
    window.emplace();
  }
  ~UnwritableSettings() override { closeWindow(); }

  // Closes the window (when still open); the titles of the boxes that came up meanwhile. The
  // toolkit writes what it could not save once more as the settings file object goes.
  std::vector<std::string> closeWindow() {
    DialogRecorder boxes;
    window.reset();
    pumpEvents();
    return titles(boxes);
  }

  ScopedDataFolder data;
  ToolkitLogBoxes logBoxes;
  std::optional<OpenWindow> window;
};

TEST_F(UnwritableSettings, ConfirmedSettingsFailWithTheirOwnTextAlone) {
  DialogRecorder boxes;
  AppSettings next = (*window)->settings;
  next.pitch = 650;
  try {
    (*window)->apply(next);
    ADD_FAILURE() << "the save did not fail";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Could not save settings.");
  }
  pumpEvents();
  EXPECT_TRUE(boxes.shown.empty()) << "the settings dialog shows the failure; the toolkit showed "
                                   << boxes.shown[0].message;
  EXPECT_EQ((*window)->settings.pitch, AppSettings().pitch) << "nothing was adopted";
  EXPECT_EQ(closeWindow(), std::vector<std::string>{});
}

TEST_F(UnwritableSettings, WaterfallSettingsAndLanguageShowOneBoxEach) {
  const struct {
    int command;
    std::vector<std::string> titles;
    wxString message;
  } cases[] = {
      {CommandId::WaterfallDialog, {"Waterfall Settings", "Kestrune"},
       "Could not save waterfall settings."},
      {CommandId::LanguageChinese, {"Kestrune"}, "Could not save the language preference."},
  };
  for (const auto& c : cases) {
    DialogRecorder boxes(wxID_OK);
    window->command(c.command);
    pumpEvents();
    EXPECT_EQ(titles(boxes), c.titles) << c.message;
    EXPECT_EQ(boxes.shown.back().message, c.message);
  }
  EXPECT_EQ(closeWindow(), std::vector<std::string>{});
}

TEST_F(UnwritableSettings, InputGainFailureStandsInTheStatusBarOnly) {
  whenModal([](wxDialog& dialog) {
    auto* slider = findChild<wxSlider>(dialog);
    ASSERT_NE(slider, nullptr);
    slider->SetValue(6);
    sendCommand(*slider, wxEVT_SLIDER);
    dialog.EndModal(wxID_OK);
  });
  (*window)->showInputGain();
  DialogRecorder boxes;
  pumpEvents();
  EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].message;
  EXPECT_EQ(window->field(2), "Could not save input gain.");
  EXPECT_EQ((*window)->inputGainDb, 6) << "the gain stays in force";
  EXPECT_EQ(closeWindow(), std::vector<std::string>{});
}

// Without any program to open addresses with (none on the search path, no desktop handlers).
TEST(HelpPages, AFailedOpenShowsTheCommandsOwnBoxAlone) {
  const ScopedDataFolder data;
  const std::string nothing = data.path().string();
  const ScopedEnvironment bare(
      {{"PATH", nothing}, {"XDG_DATA_DIRS", nothing}, {"XDG_CONFIG_DIRS", nothing}});
  const OpenWindow window;
  const ToolkitLogBoxes logBoxes;
  const struct {
    int command;
    wxString message;
  } cases[] = {
      {CommandId::EmailAuthor, "Could not open the default email application."},
      {CommandId::Website, "Could not open the Kestrune website."},
      {CommandId::SourceCode, "Could not open the Kestrune source code page."},
  };
  for (const auto& c : cases) {
    DialogRecorder boxes;
    window.command(c.command);
    pumpEvents();
    ASSERT_EQ(titles(boxes), std::vector<std::string>{"Kestrune"}) << c.message;
    EXPECT_EQ(boxes.shown[0].message, c.message);
  }
  DialogRecorder boxes;
  window.command(CommandId::DataFolder);
  pumpEvents();
  EXPECT_TRUE(boxes.shown.empty()) << "a folder that cannot be shown is passed over: "
                                   << boxes.shown[0].message;
}

}  // namespace
}  // namespace kestrune::test
