/*
 * Checks conversion between UTF-8 bytes and wide strings in both directions. wideFromUtf8 always
 * yields text, with U+FFFD in place of bytes it cannot decode. exactWideFromUtf8 yields nullopt
 * whenever such a replacement was needed. utf8FromWide refuses units that are not scalar values,
 * and cStringUtf8FromWide also refuses an embedded NUL. A round-trip runs the values at the edge
 * of each UTF-8 length.
 */
#include "text/utf8_wide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kestrune {
namespace {

using kestrune::cStringUtf8FromWide;
using kestrune::exactWideFromUtf8;
using kestrune::utf8FromWide;
using kestrune::wideFromUtf8;

// Appends one raw code unit, for texts that end in a unit that is not a scalar value.
std::wstring withUnit(const std::wstring& text, wchar_t unit) { return text + unit; }

// A U+FFFD already present in the bytes still counts as exact input. Any byte that had to be
// replaced makes the exact form nullopt. The number of U+FFFD per case follows the case comments;
// a sequence cut short after "x" gives two.
TEST(WideFromUtf8, DecodesAndReplacesEachBadByte) {
  const struct {
    std::string bytes;
    std::wstring text;
    bool exact;
  } cases[] = {
      {"Kestrune Stereo", L"Kestrune Stereo", true},
      {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x93\xBB", L"\u00E4\u20AC\U0001F4FB", true},
      {"\xEF\xBF\xBD", L"\uFFFD", true},  // a replacement character that was in the bytes
      {"a\xFF!", L"a\uFFFD!", false},
      {"\xC0\xAF", L"\uFFFD\uFFFD", false},                      // overlong '/'
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD", false},            // an encoded surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // above U+10FFFF
      {"x\xE2\x82", L"x\uFFFD\uFFFD", false},                    // cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(wideFromUtf8(c.bytes), c.text);
    EXPECT_EQ(exactWideFromUtf8(c.bytes), c.exact ? std::optional(c.text) : std::nullopt);
  }
}

// The NUL case passes its length to keep the NUL. utf8FromWide keeps it, but the C-string form
// refuses it, because a C string would end there.
TEST(Utf8FromWide, EncodesScalarValuesAndRefusesTheRest) {
  const struct {
    std::wstring text;
    std::optional<std::string> utf8;
    std::optional<std::string> cString;
  } cases[] = {
      {L"DL1ABC", "DL1ABC", "DL1ABC"},
      {L"J\u00f6rg \u65e5 \U0001D11E", "J\xc3\xb6rg \xe6\x97\xa5 \xf0\x9d\x84\x9e",
       "J\xc3\xb6rg \xe6\x97\xa5 \xf0\x9d\x84\x9e"},
      {L"", "", ""},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3), std::nullopt},
      {withUnit(L"ab", static_cast<wchar_t>(0xD800)), std::nullopt, std::nullopt},
      {withUnit(L"ab", static_cast<wchar_t>(0xDFFF)), std::nullopt, std::nullopt},
      {withUnit(L"ab", static_cast<wchar_t>(0x110000)), std::nullopt, std::nullopt},
      {withUnit(L"ab", static_cast<wchar_t>(-1)), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8FromWide(c.text), c.utf8);
    EXPECT_EQ(cStringUtf8FromWide(c.text), c.cString);
  }
}

// Every scalar value at the edges of each UTF-8 length survives the trip both ways.
TEST(Utf8FromWide, RoundTripsTheEdgesOfEachLength) {
  // 0x7F/0x80, 0x7FF/0x800 and 0xFFFF/0x10000 sit on either side of a change in encoded length.
  // 0xD7FF and 0xE000 border the surrogate range, and 0x10FFFF is the highest scalar value.
  for (const char32_t value :
       {0x1, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF}) {
    const std::wstring text(1, static_cast<wchar_t>(value));
    const std::optional<std::string> bytes = utf8FromWide(text);
    // ASSERT ends the test at the first refused value, because *bytes would be empty after it.
    ASSERT_TRUE(bytes) << static_cast<std::uint32_t>(value);
    EXPECT_EQ(wideFromUtf8(*bytes), text) << static_cast<std::uint32_t>(value);
  }
}

}  // namespace
}  // namespace kestrune
