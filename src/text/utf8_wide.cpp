/*
 * Converts between UTF-8 bytes and wide text. formOf classifies a lead byte, and wideFromUtf8
 * gathers the continuation bits, emitting U+FFFD one byte at a time when a sequence fails.
 * appendUtf8 writes the shortest form of a scalar value. The exact and C-string variants build on
 * the two directions by re-checking the result or filtering the input first.
 */
#include "text/utf8_wide.h"

#include <cstddef>

#include "text/unicode_scalar.h"

namespace kestrune {
namespace {

// UTF-8: the largest value each sequence length holds, the lead byte's marker bits, and the six
// value bits of each continuation byte.
constexpr char32_t oneByteLimit = 0x7F;
constexpr char32_t twoByteLimit = 0x7FF;
constexpr char32_t threeByteLimit = 0xFFFF;
constexpr unsigned char twoByteLead = 0xC0;
constexpr unsigned char threeByteLead = 0xE0;
constexpr unsigned char fourByteLead = 0xF0;
constexpr unsigned char continuationMarker = 0x80;
constexpr unsigned char continuationMarkerMask = 0xC0;
constexpr int continuationBits = 6;
constexpr char32_t continuationMask = 0x3F;

// A leadMask of 0 marks a byte that cannot start a sequence: a stray continuation byte, or 0xF8
// and above.
struct SequenceForm {
  unsigned char leadMask;  // bits of the lead byte that carry the value; 0 for no lead byte
  std::size_t continuations;
  char32_t smallest;  // below it the form is overlong
};

SequenceForm formOf(unsigned char lead) {
  // ASCII keeps all seven bits, has no continuations and has a smallest value of 0, so it is never
  // overlong.
  if (lead <= oneByteLimit) return {static_cast<unsigned char>(oneByteLimit), 0, 0};
  // Overlong example: 0xC1 0x81 decodes to (1 << 6) | 1 = 0x41. That is below 0x80, so it is
  // replaced.
  if ((lead & 0xE0) == twoByteLead) return {0x1F, 1, oneByteLimit + 1};
  if ((lead & 0xF0) == threeByteLead) return {0x0F, 2, twoByteLimit + 1};
  // Leads from 0xF4 up can yield values above U+10FFFF; the isUnicodeScalar check in wideFromUtf8
  // rejects them.
  if ((lead & 0xF8) == fourByteLead) return {0x07, 3, threeByteLimit + 1};
  return {0, 0, 0};
}

bool continuation(unsigned char byte) {
  return (byte & continuationMarkerMask) == continuationMarker;
}

// The caller passes only scalar values. U+00E9 becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, char32_t value) {
  const auto put = [&out](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  const auto next = [](char32_t v, int shift) {
    return continuationMarker | ((v >> shift) & continuationMask);
  };
  if (value <= oneByteLimit) {
    put(value);
  } else if (value <= twoByteLimit) {
    put(twoByteLead | (value >> continuationBits));
    put(next(value, 0));
  } else if (value <= threeByteLimit) {
    put(threeByteLead | (value >> (2 * continuationBits)));
    put(next(value, continuationBits));
    put(next(value, 0));
  } else {
    put(fourByteLead | (value >> (3 * continuationBits)));
    put(next(value, 2 * continuationBits));
    put(next(value, continuationBits));
    put(next(value, 0));
  }
}

}  // namespace

std::wstring wideFromUtf8(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const SequenceForm form = formOf(lead);
    char32_t value = lead & form.leadMask;
    // Checks that every continuation byte lies inside the input, so a sequence cut off at the end
    // fails here.
    bool wellFormed = form.leadMask != 0 && at + form.continuations < bytes.size();
    for (std::size_t k = 1; wellFormed && k <= form.continuations; ++k) {
      const auto byte = static_cast<unsigned char>(bytes[at + k]);
      // The loop stops at the first byte that is not a continuation; the partial value is then
      // discarded.
      wellFormed = continuation(byte);
      value = (value << continuationBits) | (byte & continuationMask);
    }
    if (!wellFormed || value < form.smallest || !isUnicodeScalar(value)) {
      text.push_back(static_cast<wchar_t>(replacementCharacter));
      // Advancing a single byte makes the next bytes be read again as leads. So "\xE2A" gives
      // U+FFFD followed by 'A'.
      ++at;
      continue;
    }
    text.push_back(static_cast<wchar_t>(value));
    at += form.continuations + 1;
  }
  return text;
}

std::optional<std::wstring> exactWideFromUtf8(std::string_view bytes) {
  // The text re-encodes to the original bytes only when every U+FFFD in it was encoded in those
  // bytes. The re-encoding runs only when a U+FFFD is present.
  std::wstring text = wideFromUtf8(bytes);
  // Each ill-formed byte became U+FFFD; a U+FFFD that was in the bytes is three bytes long.
  if (text.find(static_cast<wchar_t>(replacementCharacter)) != std::wstring::npos &&
      utf8FromWide(text) != std::string(bytes)) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> utf8FromWide(std::wstring_view text) {
  std::string out;
  // The reserved size is a lower bound, since each character takes one to four bytes.
  out.reserve(text.size());
  for (const wchar_t unit : text) {
    const auto value = static_cast<char32_t>(unit);
    // A surrogate or a value above U+10FFFF fails the whole text. A negative wchar_t, once
    // converted, lands above U+10FFFF.
    if (!isUnicodeScalar(value)) return std::nullopt;
    appendUtf8(out, value);
  }
  return out;
}

std::optional<std::string> cStringUtf8FromWide(std::wstring_view text) {
  if (text.find(L'\0') != std::wstring_view::npos) return std::nullopt;
  return utf8FromWide(text);
}

}  // namespace kestrune
