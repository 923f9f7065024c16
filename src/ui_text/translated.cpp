/*
 * Decodes the UTF-8 key into a wxString and looks it up in the catalogue.
 */
#include "ui_text/translated.h"

#include <wx/translation.h>

namespace kestrune {

wxString translated(const char* key) { return wxGetTranslation(wxString::FromUTF8(key)); }

}  // namespace kestrune
