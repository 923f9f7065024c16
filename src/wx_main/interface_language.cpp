#include "wx_main/interface_language.h"

#include <clocale>

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/translation.h>

#include "platform/executable_path.h"

namespace kestrune {
namespace {

constexpr const char* catalogueDomain = "kestrune";

void addCatalogueFolders() {
  const wxFileName program(wxString::FromUTF8(executablePath().string()));
  const wxString folder = program.GetPath();
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(
      wxFileName(folder, wxEmptyString).GetPath() + wxFILE_SEP_PATH + "locale");
  wxFileName installed = wxFileName::DirName(folder);
  installed.AppendDir("..");
  installed.AppendDir("share");
  installed.AppendDir("locale");
  installed.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(installed.GetPath());
}

wxLanguage toolkitLanguage(const std::string& code) {
  if (code == "en") return wxLANGUAGE_ENGLISH_US;
  if (code == "zh_CN") return wxLANGUAGE_CHINESE_SIMPLIFIED;
  return wxLANGUAGE_DEFAULT;
}

// GTK and the C library translate their own texts by the message locale. The character locale
// moves with it, or the C library would hand its translations over as question marks; numbers
// stay as they are. A system without that locale keeps its own (those texts stay English).
void useMessageLocale(const wxString& language) {
  const std::string name = language.ToStdString() + ".UTF-8";
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  const std::string characters = current != nullptr ? current : "C";
  if (std::setlocale(LC_CTYPE, name.c_str()) == nullptr) return;
  if (std::setlocale(LC_MESSAGES, name.c_str()) == nullptr) {
    std::setlocale(LC_CTYPE, characters.c_str());
  }
}

}  // namespace

void installTranslations(const std::string& code) {
  auto* translations = new wxTranslations;
  wxTranslations::Set(translations);
  addCatalogueFolders();
  translations->SetLanguage(toolkitLanguage(code));
  const wxString language = translations->GetBestTranslation(catalogueDomain, wxLANGUAGE_ENGLISH_US);
  if (translations->GetAvailableTranslations(catalogueDomain).Index(language) == wxNOT_FOUND) {
    return;
  }
  // Ours is added last so that it is searched first where both catalogues hold a text.
  translations->AddStdCatalog();
  translations->AddCatalog(catalogueDomain, wxLANGUAGE_ENGLISH_US);
  useMessageLocale(language);
}

}  // namespace kestrune
