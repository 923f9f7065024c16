#include "chinese_catalogue.h"

#include <clocale>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/translation.h>

#include "ui_text/message_locale.h"

namespace kestrune {

ChineseCatalogue::ChineseCatalogue(LibraryTexts libraries) {
  // The catalogue loader asks the application for its standard paths. A window test has started
  // the toolkit already; starting it again would drop the test's log target.
  if (wxAppConsole::GetInstance() == nullptr) {
    static wxInitializer toolkit;
  }
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(KESTRUNE_LOCALE_DIR);
  auto* translations = new wxTranslations;
  wxTranslations::Set(translations);
  translations->SetLanguage("zh_CN");
  translations->AddStdCatalog();
  loaded_ = translations->AddCatalog("kestrune", wxLANGUAGE_ENGLISH_US);
  if (libraries == LibraryTexts::Chinese) {
    characters_ = std::setlocale(LC_CTYPE, nullptr);
    messages_ = std::setlocale(LC_MESSAGES, nullptr);
    localeMoved_ = true;
    useMessageLocale("zh_CN");
  }
}

ChineseCatalogue::~ChineseCatalogue() {
  wxTranslations::Set(nullptr);
  if (localeMoved_) {
    std::setlocale(LC_MESSAGES, messages_.c_str());
    std::setlocale(LC_CTYPE, characters_.c_str());
  }
}

}  // namespace kestrune
