// The text a message box shows for a failure.
#pragma once

#include <exception>

#include <wx/string.h>

// The exception's sentence decoded (UTF-8, else the locale's encoding), trimmed and translated
// through the "kestrune" catalogue; a fixed sentence when nothing is left to show.
wxString exceptionMessage(const std::exception& error);
