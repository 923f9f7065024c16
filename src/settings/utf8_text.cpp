/*
 * Gives the UTF-8 bytes of toolkit text, through its wide form.
 */
#include "settings/utf8_text.h"

#include "text/utf8_wide.h"

namespace kestrune {

std::string utf8(const wxString& text) {
  return utf8FromWide(text.ToStdWstring()).value_or(std::string());
}

}  // namespace kestrune
