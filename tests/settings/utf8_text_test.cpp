/*
 * Checks that utf8 encodes a wxString as UTF-8, embedded NULs included, and that it yields an
 * empty string for empty input, a lone surrogate or a value beyond U+10FFFF.
 */
#include "settings/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Text, ConvertsScalarValuesAndRefusesTheRest) {
  EXPECT_EQ(utf8(wxString(L"DL1ABC")), "DL1ABC");
  EXPECT_EQ(utf8(wxString(L"J\u00f6rg \u65e5 \U0001D11E")), "J\xc3\xb6rg \xe6\x97\xa5 \xf0\x9d\x84\x9e");
  EXPECT_EQ(utf8(wxString(std::wstring(L"a\0b", 3))), std::string("a\0b", 3));
  EXPECT_EQ(utf8(wxString()), "");

  std::wstring loneSurrogate = L"ab";
  loneSurrogate += static_cast<wchar_t>(0xD800);
  EXPECT_EQ(utf8(wxString(loneSurrogate)), "");
  std::wstring beyondUnicode = L"ab";
  beyondUnicode += static_cast<wchar_t>(0x110000);
  EXPECT_EQ(utf8(wxString(beyondUnicode)), "");
}

}  // namespace
