// The main window at start-up: defaults in an empty data folder, damaged and unreadable files,
// and the settings file it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "app_version.h"
#include "main_window_fixture.h"
#include "main_logic/commands_table.h"
#include "settings/settings_location.h"

namespace kestrune::test {
namespace {

TEST(MainWindow, StartsStoppedWithEveryDefaultInAnEmptyDataFolder) {
  const ScopedDataFolder data;
  const OpenWindow window;
  // Lets the window show and lay out before anything on it is checked.
  pumpEvents();
  EXPECT_EQ(window->GetTitle(), wxString("Kestrune ") + kestrune::appVersion);
  EXPECT_EQ(window->GetSize(), wxSize(900, 590));
  EXPECT_TRUE(window->IsShown());
  EXPECT_EQ(window.field(0), "Receiver stopped");
  EXPECT_EQ(window.field(1), emptyDecoderField());
  EXPECT_EQ(window.field(2), "CAT off");
  EXPECT_EQ(window.field(3), "");
  EXPECT_EQ(window->readDialButton->GetLabel(), "Read dial");
  EXPECT_TRUE(window->readDialButton->IsEnabled());
  EXPECT_EQ(window->inputGainDb, 0);
  EXPECT_EQ(window->waterfall, (WaterfallSettings{50, 50, 50, true}));
  EXPECT_EQ(window->hzPerPixel, 8);
  EXPECT_FALSE(window->network.listening());
  EXPECT_EQ(window->settings, AppSettings());
  // Start-up alone creates no settings file in the empty data folder.
  EXPECT_FALSE(std::filesystem::exists(data.dataFolder() / "settings.ini"))
      << "settings are written when they change, not at start-up";
  // The meter is placed over the field once the status bar has its size, in real time.
  wxRect meterField;
  // The fifth field has no rectangle until the status bar is sized, so this polls until the
  // rectangle exists and the meter has been moved onto it.
  pumpUntil([&] {
    return window->GetStatusBar()->GetFieldRect(4, meterField) &&
           window->meter->GetRect() == meterField;
  });
  EXPECT_EQ(window->meter->GetRect(), meterField) << "the level meter covers the fifth field";
  saveScreenshot(*window, "main_window_stopped");
}

TEST(MainWindow, ChosenLanguageIsSavedPrivatelyOnceAndReported) {
  const ScopedDataFolder data;
  const OpenWindow window;
  const auto file = data.dataFolder() / "settings.ini";
  window.command(CommandId::LanguageEnglish);
  ASSERT_TRUE(std::filesystem::exists(file));
  // Masking with perms::all drops the file-type and special bits, so only owner read and write
  // (0600) may remain.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_NE(fileContents(file).find("Language=en"), std::string::npos);
  EXPECT_EQ(window.field(2), "Language saved. Restart Kestrune to apply it.");
  EXPECT_TRUE(window->GetMenuBar()->IsChecked(CommandId::LanguageEnglish));

  // With the file gone and the status text cleared, choosing the language already stored must
  // neither write the file again nor post a message, so field 2 falls back to "CAT off".
  std::filesystem::remove(file);
  window->statusText.clear();
  window.command(CommandId::LanguageEnglish);
  EXPECT_FALSE(std::filesystem::exists(file)) << "the stored language is not written again";
  EXPECT_EQ(window.field(2), "CAT off");
}

TEST(MainWindow, DamagedSettingsFileGivesClampedValuesAndStaysAsItWas) {
  // Each case traces one clamp: gain 45 becomes 30 and -45 becomes -30, and pixel steps 0 and -5
  // become 1 while 20000 becomes 10000. A gain that is not a number ("loud") gives 0, and values
  // too large to parse give the defaults of 0 and 8.
  struct Case {
    const char* gain;
    const char* hzPerPixel;
    int expectedGain;
    int expectedHzPerPixel;
  } cases[] = {{"45", "0", 30, 1},
               {"-45", "20000", -30, 10000},
               {"loud", "-5", 0, 1},
               {"99999999999", "99999999999", 0, 8}};
  for (const Case& c : cases) {
    const ScopedDataFolder data;
    // Control bytes, an unclosed section header and a line without '=' come before the real
    // sections. Brightness 250, gamma -3, mode 17 and an unreadable colour must then come out as
    // 100, 0, Audio and the default.
    const std::string text = std::string("\x01\x02[[[garbage\nno equals sign\n[Receiver]\n") +
                             "InputGainDb=" + c.gain +
                             "\nMode=17\n[Waterfall]\nHzPerPixel=" + c.hzPerPixel +
                             "\nBrightness=250\nGamma=-3\nColor=maybe\n";
    writeSettings(data, text);
    {
      const OpenWindow window;
      EXPECT_EQ(window->inputGainDb, c.expectedGain) << c.gain;
      EXPECT_EQ(window->hzPerPixel, c.expectedHzPerPixel) << c.hzPerPixel;
      EXPECT_EQ(window->waterfall.brightness, 100);
      EXPECT_EQ(window->waterfall.gamma, 0);
      EXPECT_EQ(window->settings.mode, ReceiverMode::Audio);
      EXPECT_EQ(window.field(0), "Receiver stopped");
    }
    EXPECT_EQ(fileContents(data.dataFolder() / "settings.ini"), text) << "the file is not lost";
  }
}

// Far beyond any settings file the program writes, and slow to read: not read at all. The window
// opens with the defaults and says why, and the file is kept until the operator saves.
TEST(MainWindow, OversizedSettingsFileIsSetAsideUntilTheOperatorSaves) {
  const ScopedDataFolder data;
  std::string text = "[Receiver]\nInputGainDb=12\n[Waterfall]\nHzPerPixel=20\n[Filler]\n";
  // Entries are added until the text is more than four times largestSettingsFile, well past the
  // read limit.
  for (int i = 0; text.size() <= 4 * largestSettingsFile; ++i) {
    text += "Entry" + std::to_string(i) + "=value\n";
  }
  writeSettings(data, text);
  const auto file = data.dataFolder() / "settings.ini";
  {
    const OpenWindow window;
    pumpEvents();
    EXPECT_TRUE(window->IsShown());
    EXPECT_EQ(window->inputGainDb, 0);
    EXPECT_EQ(window->hzPerPixel, 8);
    EXPECT_EQ(window->settings, AppSettings());
    EXPECT_EQ(window.field(2),
              "Defaults in use: settings.ini is over 256 KB and was not read. It is kept as it is "
              "until you change a setting.");
    saveScreenshot(*window, "main_window_settings_set_aside");
  }
  // The oversized file must still be intact after a whole window lifetime without a save.
  EXPECT_EQ(fileContents(file), text) << "nothing is written before the operator saves";

  {
    // A second window starts from the defaults again, and its language save replaces the whole
    // file rather than merging into it.
    const OpenWindow window;
    window.command(CommandId::LanguageEnglish);
    EXPECT_EQ(window.field(2), "Language saved. Restart Kestrune to apply it.");
  }
  const std::string saved = fileContents(file);
  EXPECT_NE(saved.find("Language=en"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("[Filler]"), std::string::npos) << "the save replaces the file";
  // A third window reads the rewritten file, which is small enough now, and it posts no notice.
  const OpenWindow window;
  EXPECT_EQ(window->settings.misc.language, "en");
  EXPECT_EQ(window.field(2), "CAT off");
}

TEST(MainWindow, UnreadableCallsignFileStandsInTheStatusBar) {
  const ScopedDataFolder data;
  // MasterFile names a path in the scope's folder that is never created.
  writeSettings(data, "[Calls]\nMasterFile=" + (data.path() / "missing.txt").string() + "\n");
  const OpenWindow window;
  EXPECT_TRUE(window->IsShown());
  EXPECT_EQ(window.field(2), "The selected callsign database could not be opened.");
  EXPECT_TRUE(window->knownCalls.empty());
}

// A data folder that cannot be opened (here a file stands in its place, which binds the
// superuser too): the window opens with the defaults, and a save fails with a box.
TEST(MainWindow, UnusableDataFolderOpensWithDefaultsAndReportsAFailedSave) {
  const ScopedDataFolder data;
  // A regular file is put where the data folder should be. Reading fails, and writing settings.ini
  // beneath it fails with "not a directory", whatever the user's rights.
  std::filesystem::create_directories(data.dataFolder().parent_path());
  std::ofstream(data.dataFolder(), std::ios::binary) << "[Receiver]\nInputGainDb=12\n";
  {
    const OpenWindow window;
    EXPECT_EQ(window->inputGainDb, 0) << "nothing could be read";
    EXPECT_EQ(window.field(0), "Receiver stopped");
    // Answers the error box with the default wxID_OK and records it in place of showing it.
    DialogRecorder boxes;
    window.command(CommandId::LanguageChinese);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Kestrune");
    EXPECT_EQ(boxes.shown[0].message,
              "Could not save the language preference.\nCould not write the settings file " +
                  (data.dataFolder() / "settings.ini").string() + " (" +
                  std::make_error_code(std::errc::not_a_directory).message() + ").");
    // The failed save leaves the language at "system", and the menu check goes back to that item.
    EXPECT_EQ(window->settings.misc.language, "system");
    EXPECT_TRUE(window->GetMenuBar()->IsChecked(CommandId::LanguageSystem));
  }
  // The file standing at the folder's path is left untouched.
  EXPECT_EQ(fileContents(data.dataFolder()), "[Receiver]\nInputGainDb=12\n");
}

}  // namespace
}  // namespace kestrune::test
