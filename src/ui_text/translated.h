// Looking up a catalogue key written as UTF-8 (the keys of the tables and of the libraries).
#pragma once

#include <wx/string.h>

namespace kestrune {

// The translation of a UTF-8 catalogue key, or the key itself when the catalogue lacks it.
wxString translated(const char* key);

}  // namespace kestrune
