/*
 * Checks that utf16Less orders wide strings as their UTF-16 code units would sort. A supplementary
 * character becomes a surrogate pair whose high unit sorts below U+E000..U+FFFF, even though its
 * scalar value is higher. Each pair must compare strictly one way and not the other.
 */
#include "text/utf16_order.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

using kestrune::utf16Less;

// Pairs in UTF-16 order: each first text sorts strictly before its second.
TEST(Utf16Order, SortsByCodeUnitsWithSupplementaryCharactersAsSurrogatePairs) {
  const struct {
    std::wstring before;
    std::wstring after;
    const char* label;
  } cases[] = {
      {L"", L"A", "empty first"},
      {L"K1A", L"K1AB", "prefix first"},
      {L"K1AB", L"K1B", "first differing unit decides"},
      {L"\U0001F600", L"\uFF21", "a pair's high surrogate sorts below U+E000"},
      {L"\uD7FF", L"\U00010000", "the last unit before the surrogates"},
      {L"\U0001F600", L"\U0001F601", "same high surrogate, the low one decides"},
      {L"\U0001F600", L"\U0001F600A", "prefix with a pair"},
      {std::wstring(1, static_cast<wchar_t>(0xD83D)), L"\U0001F600",
       "a lone high surrogate before its pair"},
      {std::wstring(1, static_cast<wchar_t>(0x110000)), L"\uFFFE",
       "beyond U+10FFFF counts as U+FFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(utf16Less(c.before, c.after));
    EXPECT_FALSE(utf16Less(c.after, c.before));
  }
  // The order is strict: equal texts, a surrogate pair or the empty string, are never less than
  // themselves.
  EXPECT_FALSE(utf16Less(L"\U0001F600", L"\U0001F600"));
  EXPECT_FALSE(utf16Less(L"", L""));
}

}  // namespace
}  // namespace kestrune
