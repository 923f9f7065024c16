/*
 * Turns a caught exception's text into a trimmed, translated message, with a fixed fallback.
 */
#include "settings_ui/exception_message.h"

#include <wx/translation.h>

wxString exceptionMessage(const std::exception& error) {
  const char* what = error.what();
  wxString text = wxString::FromUTF8(what);
  // FromUTF8 gives an empty string for invalid UTF-8, so the same bytes are retried in the C
  // library's encoding.
  if (text.empty()) text = wxString(what, wxConvLibc);
  text.Trim(true);
  text.Trim(false);
  if (text.empty()) return _("The operation failed. No error details were available.");
  return wxGetTranslation(text);
}
