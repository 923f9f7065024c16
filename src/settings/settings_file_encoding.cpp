/*
 * Converts settings text between bytes and wide characters for the toolkit. Reading tries the
 * toolkit's own detection first and falls back to a lenient UTF-16 decoder when detection fails.
 * Both reading and writing then replace every value that is not a Unicode scalar with the
 * replacement character, so that one bad unit cannot fail the whole text.
 */
#include "settings/settings_file_encoding.h"

#include <cwchar>
#include <string>
#include <string_view>

#include "text/unicode_scalar.h"

namespace kestrune {
namespace {

enum class ByteOrder { Little, Big };

constexpr std::string_view utf16LittleMark("\xff\xfe", 2);
constexpr std::string_view utf16BigMark("\xfe\xff", 2);
constexpr std::string_view utf32LittleMark("\xff\xfe\0\0", 4);
constexpr char32_t firstHighSurrogate = 0xD800;
constexpr char32_t firstLowSurrogate = 0xDC00;
constexpr char32_t lastLowSurrogate = 0xDFFF;
constexpr char32_t surrogateBase = 0x10000;
constexpr int surrogateBits = 10;

bool highSurrogate(char32_t unit) { return unit >= firstHighSurrogate && unit < firstLowSurrogate; }
bool lowSurrogate(char32_t unit) { return unit >= firstLowSurrogate && unit <= lastLowSurrogate; }

// UTF-16 after its byte-order mark, a lone surrogate replaced; an odd last byte is dropped.
std::wstring lenientUtf16(std::string_view bytes, ByteOrder order) {
  const auto unitAt = [&](std::size_t i) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char32_t>(order == ByteOrder::Little ? first | second << 8
                                                            : first << 8 | second);
  };
  std::wstring text;
  // An odd last byte is dropped by the division: five bytes give two units.
  const std::size_t units = bytes.size() / 2;
  for (std::size_t u = 0; u < units; ++u) {
    const char32_t unit = unitAt(2 * u);
    // A pair of units such as 0xD83D 0xDE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
    // high unit without a following low one falls to the replacement.
    if (highSurrogate(unit) && u + 1 < units && lowSurrogate(unitAt(2 * u + 2))) {
      const char32_t low = unitAt(2 * ++u);
      text += static_cast<wchar_t>(surrogateBase + ((unit - firstHighSurrogate) << surrogateBits) +
                                   (low - firstLowSurrogate));
    } else {
      text += static_cast<wchar_t>(unicodeScalarOr(unit, replacementCharacter));
    }
  }
  return text;
}

// The toolkit refuses a whole UTF-16 file for one lone surrogate; every other entry of it is
// still worth reading.
size_t readUtf16Leniently(wchar_t* out, size_t outLength, const char* in, size_t inLength) {
  if (inLength == wxNO_LEN) return wxCONV_FAILED;
  const std::string_view bytes(in, inLength);
  // A UTF-32 little-endian mark begins with the UTF-16 little-endian mark, so it is refused here
  // rather than misread as UTF-16.
  if (bytes.starts_with(utf32LittleMark)) return wxCONV_FAILED;
  ByteOrder order;
  if (bytes.starts_with(utf16LittleMark)) {
    order = ByteOrder::Little;
  } else if (bytes.starts_with(utf16BigMark)) {
    order = ByteOrder::Big;
  } else {
    return wxCONV_FAILED;
  }
  // Both marks are two bytes long, so either is skipped by this size.
  const std::wstring text = lenientUtf16(bytes.substr(utf16LittleMark.size()), order);
  // A null output asks only for the length the text needs.
  if (out == nullptr) return text.size();
  if (outLength < text.size()) return wxCONV_FAILED;
  text.copy(out, text.size());
  return text.size();
}

}  // namespace

size_t SettingsFileEncoding::ToWChar(wchar_t* out, size_t outLength, const char* in,
                                     size_t inLength) const {
  size_t length = detected_.ToWChar(out, outLength, in, inLength);
  // The lenient path runs only when detection failed.
  if (length == wxCONV_FAILED) length = readUtf16Leniently(out, outLength, in, inLength);
  if (out != nullptr && length != wxCONV_FAILED) {
    // Detection can yield values that are not scalars, such as a UTF-32 value above U+10FFFF; each
    // one is replaced.
    for (size_t i = 0; i < length; ++i) {
      out[i] = static_cast<wchar_t>(
          unicodeScalarOr(static_cast<char32_t>(out[i]), replacementCharacter));
    }
  }
  return length;
}

size_t SettingsFileEncoding::FromWChar(char* out, size_t outLength, const wchar_t* in,
                                       size_t inLength) const {
  // With no length the text ends at its NUL, which is converted too.
  const size_t length = inLength == wxNO_LEN ? std::wcslen(in) + 1 : inLength;
  std::wstring text(in, length);
  for (wchar_t& c : text) {
    c = static_cast<wchar_t>(unicodeScalarOr(static_cast<char32_t>(c), replacementCharacter));
  }
  // The text is cleaned first so that the UTF-8 conversion cannot fail on a lone surrogate.
  return wxConvUTF8.FromWChar(out, outLength, text.data(), text.size());
}

}  // namespace kestrune
