// Failures the main window reports, each in one place: a settings file that cannot be written
// (also when the window closes after that) and outside pages that cannot be opened. The toolkit's
// log shows its errors as boxes here, as in the program, so a box of the toolkit's own is seen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <wx/log.h>
#include <wx/slider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "chinese_catalogue.h"
#include "german_numbers.h"
#include "main_window_fixture.h"
#include "modal_dialog.h"
#include "window_finder.h"
#include "main_logic/commands_table.h"
#include "ui_text/exception_message.h"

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

// Every entry of a folder with its permission bits, one a line: what a failed save must leave as
// it found it.
std::string listing(const std::filesystem::path& folder) {
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    struct stat status {};
    const bool known = lstat(entry.path().c_str(), &status) == 0;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o",
                  known ? static_cast<unsigned>(status.st_mode & 07777) : 0u);
    lines.push_back(entry.path().filename().string() + " " + mode);
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// settings.ini cannot be written where a folder of that name stands, whoever runs the test.
class UnwritableSettings : public ::testing::Test {
 protected:
  UnwritableSettings() {
    std::filesystem::create_directories(data.dataFolder() / "settings.ini");
    window.emplace();
    before = listing(data.dataFolder());
  }
  ~UnwritableSettings() override { closeWindow(); }

  // Closes the window (when still open); the titles of the boxes that came up meanwhile.
  std::vector<std::string> closeWindow() {
    DialogRecorder boxes;
    window.reset();
    pumpEvents();
    return titles(boxes);
  }

  // The text of a failed save: what could not be saved, then the file and the system's reason.
  wxString failure(const char* what) const {
    return wxString(what) + "\nCould not write the settings file " +
           (data.dataFolder() / "settings.ini").string() + " (" +
           std::make_error_code(std::errc::is_a_directory).message() + ").";
  }

  // The data folder lists what it listed when the window opened: a failed save leaves no copy of
  // the settings behind, and nothing is written when the window goes.
  void expectFolderAsBefore(const std::string& when) const {
    EXPECT_EQ(listing(data.dataFolder()), before) << when;
  }

  ScopedDataFolder data;
  ToolkitLogBoxes logBoxes;
  std::optional<OpenWindow> window;
  std::string before;
};

TEST_F(UnwritableSettings, ConfirmedSettingsFailWithTheirOwnTextAlone) {
  DialogRecorder boxes;
  AppSettings next = (*window)->settings;
  next.pitch = 650;
  try {
    (*window)->apply(next);
    ADD_FAILURE() << "the save did not fail";
  } catch (const std::runtime_error& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("Could not save settings.\n"))
        << error.what();
    // The text of the settings dialog's box.
    EXPECT_EQ(exceptionMessage(error), failure("Could not save settings."));
  }
  pumpEvents();
  EXPECT_TRUE(boxes.shown.empty())
      << "the settings dialog shows the failure; the toolkit showed " << boxes.shown[0].message;
  EXPECT_EQ((*window)->settings.pitch, AppSettings().pitch) << "nothing was adopted";
  expectFolderAsBefore("after the failed save");
  EXPECT_EQ(closeWindow(), std::vector<std::string>{});
  expectFolderAsBefore("after the window closed");
}

TEST_F(UnwritableSettings, WaterfallSettingsAndLanguageShowOneBoxEach) {
  const struct {
    int command;
    std::vector<std::string> titles;
    const char* failed;
  } cases[] = {
      {CommandId::WaterfallDialog,
       {"Waterfall Settings", "Kestrune"},
       "Could not save waterfall settings."},
      {CommandId::LanguageChinese, {"Kestrune"}, "Could not save the language preference."},
  };
  for (const auto& c : cases) {
    DialogRecorder boxes(wxID_OK);
    window->command(c.command);
    pumpEvents();
    EXPECT_EQ(titles(boxes), c.titles) << c.failed;
    EXPECT_EQ(boxes.shown.back().message, failure(c.failed));
    expectFolderAsBefore(c.failed);
  }
  EXPECT_EQ((*window)->settings.misc.language, "system") << "the language stays as it was";
  EXPECT_EQ(closeWindow(), std::vector<std::string>{});
  expectFolderAsBefore("after the window closed");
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
  // A status field holds one line.
  wxString shown = failure("Could not save input gain.");
  shown.Replace("\n", " ");
  EXPECT_EQ(window->field(2), shown);
  EXPECT_EQ((*window)->inputGainDb, 6) << "the gain stays in force";
  expectFolderAsBefore("after the failed save");
  EXPECT_EQ(closeWindow(), std::vector<std::string>{});
  expectFolderAsBefore("after the window closed");
}

// In Chinese the box names the file, and the reason comes in Chinese too: the system's, and the
// program's own for a link to no regular file.
TEST(UnwritableSettingsInChinese, TheFailedSaveIsToldInTheInterfaceLanguage) {
  const KeptLocale locale;
  const ChineseCatalogue catalogue;
  ASSERT_TRUE(catalogue.loaded());
  const struct {
    std::string label;
    // Puts what cannot be written in place of settings.ini; returns the file the box names.
    std::function<std::filesystem::path(const std::filesystem::path& file)> block;
    std::string reason;
  } cases[] = {
      {"a folder",
       [](const std::filesystem::path& file) {
         std::filesystem::remove(file);
         std::filesystem::create_directory(file);
         return file;
       },
       "是一个目录"},
      {"a link to a FIFO",
       [](const std::filesystem::path& file) {
         const auto pipe = std::filesystem::canonical(file.parent_path()) / "pipe";
         EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
         std::filesystem::remove(file);
         std::filesystem::create_symlink(pipe, file);
         return pipe;
       },
       "不是普通文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ScopedDataFolder data;
    writeSettings(data, "[Misc]\nLanguage=zh_CN\n");
    const OpenWindow window;
    const std::filesystem::path file = c.block(data.dataFolder() / "settings.ini");
    DialogRecorder boxes(wxID_OK);
    window.command(CommandId::WaterfallDialog);
    pumpEvents();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].message, wxString::FromUTF8("无法保存瀑布图设置。\n无法写入设置文件 " +
                                                         file.string() + "（" + c.reason + "）。"));
  }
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
  EXPECT_TRUE(boxes.shown.empty())
      << "a folder that cannot be shown is passed over: " << boxes.shown[0].message;
}

}  // namespace
}  // namespace kestrune::test
