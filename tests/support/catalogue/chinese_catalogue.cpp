#include "chinese_catalogue.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/translation.h>

namespace kestrune {

ChineseCatalogue::ChineseCatalogue() {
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
}

ChineseCatalogue::~ChineseCatalogue() { wxTranslations::Set(nullptr); }

}  // namespace kestrune
