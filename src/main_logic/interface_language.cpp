#include "main_logic/interface_language.h"

#include <string_view>

#include "app_info/catalogue_key.h"

namespace kestrune {
namespace {

struct ShippedLanguage {
  std::string_view code;
  const char* name;  // as the Language menu names it
};

// The languages po/ compiles a catalogue for.
constexpr ShippedLanguage shippedLanguages[]{{"zh_CN", N_("Simplified Chinese")}};

const ShippedLanguage* shipped(std::string_view code) {
  for (const ShippedLanguage& language : shippedLanguages) {
    if (language.code == code) return &language;
  }
  return nullptr;
}

// "zh_CN.UTF-8" and "zh_CN@latin" name the language "zh_CN".
std::string_view languageOnly(std::string_view name) {
  return name.substr(0, name.find_first_of(".@"));
}

bool english(std::string_view language) {
  return language == "C" || language == "POSIX" || language == "en" || language.starts_with("en_");
}

// The toolkit takes the first system language it has a catalogue for; English needs none.
const ShippedLanguage* systemChoice(const std::vector<std::string>& languages) {
  for (const std::string& name : languages) {
    const std::string_view language = languageOnly(name);
    if (english(language)) return nullptr;
    if (const ShippedLanguage* found = shipped(language)) return found;
  }
  return nullptr;
}

}  // namespace

std::optional<CatalogueText> missingCatalogueText(const CatalogueSearch& search) {
  if (search.loaded || search.code == "en") return std::nullopt;
  const ShippedLanguage* wanted = shipped(search.code);
  if (wanted == nullptr) wanted = systemChoice(search.systemLanguages);
  if (wanted == nullptr) return std::nullopt;
  return CatalogueText{N_("Could not load the %1$s catalogue (kestrune.mo) from %2$s or %3$s. "
                          "The interface is shown in English."),
                       {CatalogueKey{wanted->name}, VerbatimText{search.besideProgram},
                        VerbatimText{search.installed}}};
}

}  // namespace kestrune
