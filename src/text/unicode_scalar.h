// Unicode scalar values: what a wide character must hold to be encoded as UTF-8 or UTF-16.
#pragma once

namespace kestrune {

// U+FFFD, which stands in for what cannot be decoded or encoded where text is kept anyway.
inline constexpr char32_t replacementCharacter = 0xFFFD;
inline constexpr char32_t lastCodePoint = 0x10FFFF;
inline constexpr char32_t firstSurrogate = 0xD800;
inline constexpr char32_t lastSurrogate = 0xDFFF;

// A code point that is no surrogate.
constexpr bool isUnicodeScalar(char32_t value) {
  return value <= lastCodePoint && (value < firstSurrogate || value > lastSurrogate);
}

// `value` when it is a Unicode scalar value, else `fallback`.
constexpr char32_t unicodeScalarOr(char32_t value, char32_t fallback) {
  return isUnicodeScalar(value) ? value : fallback;
}

}  // namespace kestrune
