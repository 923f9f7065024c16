// The text shown to the user for a caught exception.
#pragma once

#include <exception>

#include <wx/string.h>

// The exception's text (UTF-8, or the C library's multibyte text when it is not UTF-8), trimmed
// at both ends and translated; a fixed translated sentence when nothing is left.
wxString exceptionMessage(const std::exception& error);
