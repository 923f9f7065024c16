/*
 * Orders wide texts as if both were UTF-16. Utf16Units turns each wide character into one or two
 * 16-bit units as it is read. utf16Less walks two such readers in step and decides at the first
 * unit that differs, or at the end of the shorter text.
 */
#include "text/utf16_order.h"

#include <cstddef>

#include "text/unicode_scalar.h"

namespace kestrune {
namespace {

constexpr char32_t firstSupplementary = 0x10000;
constexpr char16_t lowSurrogateBase = 0xDC00;
constexpr int surrogateBits = 10;
constexpr char32_t surrogateMask = 0x3FF;

// Reads a wide text as UTF-16 code units, one at a time, without allocating.
class Utf16Units {
 public:
  explicit Utf16Units(std::wstring_view text) : text_(text) {}

  // False at the end of the text.
  bool next(char16_t& unit) {
    // A nonzero pendingLow_ means the low half of a pair is still owed from the last character.
    // Zero can serve as "none" because a low surrogate is never 0.
    if (pendingLow_ != 0) {
      unit = pendingLow_;
      pendingLow_ = 0;
      return true;
    }
    if (at_ == text_.size()) return false;
    char32_t value = static_cast<char32_t>(text_[at_++]);
    if (value > lastCodePoint) value = replacementCharacter;
    if (value < firstSupplementary) {
      unit = static_cast<char16_t>(value);
      return true;
    }
    // U+1F600 gives offset 0xF600. The high unit is 0xD800 + 0x3D = 0xD83D and the low unit is
    // 0xDC00 + 0x200 = 0xDE00.
    const char32_t offset = value - firstSupplementary;
    unit = static_cast<char16_t>(firstSurrogate + (offset >> surrogateBits));
    pendingLow_ = static_cast<char16_t>(lowSurrogateBase + (offset & surrogateMask));
    return true;
  }

 private:
  std::wstring_view text_;
  std::size_t at_ = 0;
  char16_t pendingLow_ = 0;
};

}  // namespace

bool utf16Less(std::wstring_view a, std::wstring_view b) {
  Utf16Units left(a);
  Utf16Units right(b);
  char16_t x = 0;
  char16_t y = 0;
  while (true) {
    const bool leftHas = left.next(x);
    const bool rightHas = right.next(y);
    // If `a` ran out while `b` has more, `a` is a prefix and sorts first. If `b` ran out,
    // including when both ended together, `a` is not less.
    if (!leftHas || !rightHas) return rightHas;
    if (x != y) return x < y;
  }
}

}  // namespace kestrune
