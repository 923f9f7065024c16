// The text a message box shows for a failure.
#pragma once

#include <exception>

#include <wx/string.h>

#include "text/catalogue_text.h"

namespace kestrune {

// One catalogue text translated: its key looked up, then its values filled in, numbers in plain
// digits whatever the locale, verbatim values decoded but untranslated, nested keys translated.
wxString translatedText(const CatalogueText& text);

// The failure's text translated through the "kestrune" catalogue. A failure built from
// catalogue texts (ShownFailure) has each key translated and its values filled in:
// numbers in plain digits whatever the locale, verbatim values (a library's own error text)
// decoded but untranslated. Any other failure's what() is decoded (UTF-8, else the locale's
// encoding) and looked up whole. Neither trimmed nor replaced when empty.
wxString translatedFailure(const std::exception& error);

// As translatedFailure, trimmed (what() before it is looked up), and a fixed sentence when
// nothing is left to show.
wxString exceptionMessage(const std::exception& error);

}  // namespace kestrune
