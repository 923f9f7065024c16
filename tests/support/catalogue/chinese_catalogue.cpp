#include "chinese_catalogue.h"

#include <wx/init.h>
#include <wx/translation.h>

ChineseCatalogue::ChineseCatalogue() {
  // The catalogue loader asks the application for its standard paths.
  static wxInitializer toolkit;
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(KESTRUNE_LOCALE_DIR);
  auto* translations = new wxTranslations;
  wxTranslations::Set(translations);
  translations->SetLanguage("zh_CN");
  translations->AddStdCatalog();
  loaded_ = translations->AddCatalog("kestrune", wxLANGUAGE_ENGLISH_US);
}

ChineseCatalogue::~ChineseCatalogue() { wxTranslations::Set(nullptr); }
