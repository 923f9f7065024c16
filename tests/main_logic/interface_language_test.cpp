// When start-up says that the interface could not be given the language its setting asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main_logic/interface_language.h"
#include "text/catalogue_text.h"

namespace kestrune {
namespace {

TEST(InterfaceLanguage, OnlyALanguageWithACatalogueOfOursThatDidNotLoadIsReported) {
  struct Case {
    const char* code;
    std::vector<std::string> system;
    bool loaded;
    bool reported;
  };
  const Case cases[] = {
      {"zh_CN", {"de_DE"}, false, true},
      {"zh_CN", {"zh_CN"}, true, false},
      {"en", {"zh_CN"}, false, false},
      // The system's language: reported only when it is one the program ships a catalogue for.
      {"system", {"zh_CN.UTF-8"}, false, true},
      {"system", {"zh_CN"}, true, false},
      {"system", {"de_DE"}, false, false},
      {"system", {"C"}, false, false},
      {"system", {}, false, false},
      // The first language the toolkit could serve decides; English needs no catalogue.
      {"system", {"de_DE", "de", "zh_CN"}, false, true},
      {"system", {"en_GB", "zh_CN"}, false, false},
      // A code the settings do not know means the system's language.
      {"fr", {"zh_CN"}, false, true},
      {"fr", {"fr_FR"}, false, false},
  };
  for (const Case& c : cases) {
    std::string system;
    for (const std::string& language : c.system) system += language + " ";
    SCOPED_TRACE(std::string(c.code) + " on " + system + (c.loaded ? "loaded" : "not loaded"));
    const CatalogueSearch search{c.code, c.system, "/opt/k/bin/locale", "/opt/k/share/locale",
                                 c.loaded};
    EXPECT_EQ(missingCatalogueText(search).has_value(), c.reported);
  }
}

TEST(InterfaceLanguage, TheReportNamesTheLanguageAndBothFolders) {
  const CatalogueSearch search{"zh_CN", {"C"}, "/opt/k/bin/locale", "/opt/k/share/locale", false};
  const auto text = missingCatalogueText(search);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(englishText(*text),
            "Could not load the Simplified Chinese catalogue (kestrune.mo) from /opt/k/bin/locale "
            "or /opt/k/share/locale. The interface is shown in English.");
}

}  // namespace
}  // namespace kestrune
