// Toolkit text to UTF-8 bytes.
#pragma once

#include <string>

#include <wx/string.h>

namespace kestrune {

// The UTF-8 bytes of `text`, or an empty string when it holds something that is not a Unicode
// scalar value (a lone surrogate, a value above U+10FFFF); utf8FromWide's policy.
// Never throws on content.
std::string utf8(const wxString& text);

}  // namespace kestrune
