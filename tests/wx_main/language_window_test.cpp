// The language an operator chose, against the catalogue folders the program looks in: beside the
// executable (bin/locale, where the build puts the catalogues) and in an installed tree
// (share/locale). This program is built into a bin folder of its own, so that its catalogue
// folders are its alone and start empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <wx/stdpaths.h>

#include "german_numbers.h"
#include "main_window_fixture.h"

namespace kestrune::test {
namespace {

namespace fs = std::filesystem;

fs::path programFolder() {
  return fs::path(wxStandardPaths::Get().GetExecutablePath().utf8_string()).parent_path();
}

fs::path besideProgram() { return programFolder() / "locale"; }

fs::path installedTree() { return (programFolder().parent_path() / "share" / "locale"); }

fs::path chineseFile(const fs::path& folder) {
  return folder / "zh_CN" / "LC_MESSAGES" / "kestrune.mo";
}

enum class Catalogue { None, BesideProgram, Installed, Damaged };

// The Chinese catalogue in one of the program's folders for the object's lifetime; both folders
// are emptied before and after.
class PlacedCatalogue {
 public:
  explicit PlacedCatalogue(Catalogue where) {
    clear();
    if (where == Catalogue::None) return;
    const fs::path file =
        chineseFile(where == Catalogue::Installed ? installedTree() : besideProgram());
    fs::create_directories(file.parent_path());
    if (where == Catalogue::Damaged) {
      std::ofstream(file, std::ios::binary) << "not a message catalogue";
    } else {
      fs::copy_file(fs::path(KESTRUNE_LOCALE_DIR) / "zh_CN" / "LC_MESSAGES" / "kestrune.mo", file);
    }
  }
  ~PlacedCatalogue() { clear(); }
  PlacedCatalogue(const PlacedCatalogue&) = delete;
  PlacedCatalogue& operator=(const PlacedCatalogue&) = delete;

 private:
  static void clear() {
    fs::remove_all(besideProgram());
    fs::remove_all(installedTree().parent_path());
  }
};

std::string missingChinese() {
  return "Could not load the Simplified Chinese catalogue (kestrune.mo) from " +
         besideProgram().string() + " or " + installedTree().string() +
         ". The interface is shown in English.";
}

TEST(InterfaceLanguage, ChosenLanguageWhoseCatalogueCannotBeLoadedIsReportedInTheStatusBar) {
  struct Case {
    const char* language;
    Catalogue catalogue;
    const char* stopped;  // field 0
    const char* field2;   // null: the missing-catalogue text
    const char* screenshot;
  };
  const Case cases[] = {
      {"zh_CN", Catalogue::None, "Receiver stopped", nullptr, "language_catalogue_missing"},
      {"zh_CN", Catalogue::Damaged, "Receiver stopped", nullptr, nullptr},
      {"zh_CN", Catalogue::BesideProgram, "接收已停止", "CAT 未启用", nullptr},
      {"zh_CN", Catalogue::Installed, "接收已停止", "CAT 未启用", "language_catalogue_installed"},
      // English needs no catalogue; nor does a system language the program has none for.
      {"en", Catalogue::None, "Receiver stopped", "CAT off", nullptr},
      {"system", Catalogue::None, "Receiver stopped", "CAT off", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " with catalogue " +
                 std::to_string(static_cast<int>(c.catalogue)));
    // The window moves the process's message locale to the language it loaded.
    const KeptLocale locale;
    const PlacedCatalogue catalogue(c.catalogue);
    const ScopedDataFolder data;
    writeSettings(data, std::string("[Misc]\nLanguage=") + c.language + "\n");
    const OpenWindow window;
    pumpEvents();
    EXPECT_EQ(window.field(0).utf8_string(), c.stopped);
    EXPECT_EQ(window.field(2).utf8_string(), c.field2 != nullptr ? c.field2 : missingChinese());
    if (c.screenshot != nullptr) saveScreenshot(*window, c.screenshot);
  }
}

}  // namespace
}  // namespace kestrune::test
