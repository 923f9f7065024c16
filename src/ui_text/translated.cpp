#include "ui_text/translated.h"

#include <wx/translation.h>

wxString translated(const char* key) { return wxGetTranslation(wxString::FromUTF8(key)); }
