// Trimming of texts read from files, peers and settings.
#pragma once

#include <string_view>

namespace kestrune {

// Blanks that a line or field may carry around its value: space, tab, CR and LF.
inline constexpr std::string_view lineBlanks = " \t\r\n";
inline constexpr std::wstring_view wideLineBlanks = L" \t\r\n";

// `text` without the characters of `blanks` at either end.
template <class Char>
std::basic_string_view<Char> trimmed(std::basic_string_view<Char> text,
                                     std::basic_string_view<Char> blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::basic_string_view<Char>::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace kestrune
