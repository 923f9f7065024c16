/*
 * Converts wide text to UTF-8 one wchar_t at a time, each taken as a whole code point, and rejects
 * the whole text on the first NUL, surrogate or value above U+10FFFF.
 */
#include "radio/utf8_from_wide.h"

#include <cstdint>

namespace {

constexpr std::uint32_t lastCodePoint = 0x10FFFF;
constexpr std::uint32_t surrogateFirst = 0xD800;
constexpr std::uint32_t surrogateLast = 0xDFFF;

// UTF-8 encoding by code-point size; e.g. U+00E9 becomes 0xC3 0xA9, that is 0xC0 | 0x03 then 0x80
// | 0x29. The caller has already excluded surrogates and values above 0x10FFFF.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::optional<std::string> utf8FromWide(std::wstring_view text) {
  std::string out;
  // One byte per character is the lower bound; longer sequences grow the string.
  out.reserve(text.size());
  for (const wchar_t w : text) {
    const auto c = static_cast<std::uint32_t>(w);
    if (c == 0 || c > lastCodePoint || (c >= surrogateFirst && c <= surrogateLast)) {
      return std::nullopt;
    }
    appendUtf8(out, c);
  }
  return out;
}
