#include "wx_main/interface_language.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>
#include <wx/uilocale.h>

#include "main_logic/interface_language.h"
#include "platform/executable_path.h"
#include "ui_text/message_locale.h"

namespace kestrune {
namespace {

constexpr const char* catalogueDomain = "kestrune";

// Makes the two catalogue folders known to the toolkit and names them for the search.
void addCatalogueFolders(CatalogueSearch& search) {
  const wxFileName program(wxString::FromUTF8(executablePath().string()));
  const wxString folder = program.GetPath();
  const wxString beside = wxFileName(folder, wxEmptyString).GetPath() + wxFILE_SEP_PATH + "locale";
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(beside);
  wxFileName installed = wxFileName::DirName(folder);
  installed.AppendDir("..");
  installed.AppendDir("share");
  installed.AppendDir("locale");
  installed.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(installed.GetPath());
  search.besideProgram = beside.utf8_string();
  search.installed = installed.GetPath().utf8_string();
}

std::vector<std::string> systemLanguages() {
  std::vector<std::string> languages;
  for (const wxString& language : wxUILocale::GetPreferredUILanguages()) {
    languages.push_back(language.utf8_string());
  }
  return languages;
}

wxLanguage toolkitLanguage(const std::string& code) {
  if (code == "en") return wxLANGUAGE_ENGLISH_US;
  if (code == "zh_CN") return wxLANGUAGE_CHINESE_SIMPLIFIED;
  return wxLANGUAGE_DEFAULT;
}

// Whether our catalogue was loaded, with the toolkit's own below it.
bool addCatalogues(wxTranslations& translations) {
  // Ours is added last so that it is searched first where both catalogues hold a text.
  translations.AddStdCatalog();
  // A damaged file is reported in the status bar rather than in a box of the toolkit's.
  const wxLogNull quiet;
  return translations.AddCatalog(catalogueDomain, wxLANGUAGE_ENGLISH_US);
}

}  // namespace

std::optional<CatalogueText> installTranslations(const std::string& code) {
  auto* translations = new wxTranslations;
  wxTranslations::Set(translations);
  CatalogueSearch search{code, systemLanguages(), {}, {}, false};
  addCatalogueFolders(search);
  translations->SetLanguage(toolkitLanguage(code));
  const wxString language =
      translations->GetBestTranslation(catalogueDomain, wxLANGUAGE_ENGLISH_US);
  if (translations->GetAvailableTranslations(catalogueDomain).Index(language) != wxNOT_FOUND) {
    search.loaded = addCatalogues(*translations);
    if (search.loaded) {
      useMessageLocale(language.utf8_string());
    } else {
      // Without ours the toolkit's own would make a mixed interface: all English instead.
      wxTranslations::Set(new wxTranslations);
    }
  }
  return missingCatalogueText(search);
}

}  // namespace kestrune
