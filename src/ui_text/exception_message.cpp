#include "ui_text/exception_message.h"

#include <wx/strconv.h>
#include <wx/translation.h>

wxString exceptionMessage(const std::exception& error) {
  const char* what = error.what();
  if (what == nullptr) what = "";
  wxString text = wxString::FromUTF8(what);
  // Texts from the C library or the system come in the locale's encoding when it is not UTF-8.
  if (text.empty()) text = wxString(what, wxConvLocal);
  text.Trim(true).Trim(false);
  if (text.empty()) return _("The operation failed. No error details were available.");
  return wxGetTranslation(text);
}
