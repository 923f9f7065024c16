#include "settings/utf8_text.h"

namespace {

constexpr unsigned long firstSurrogate = 0xD800;
constexpr unsigned long lastSurrogate = 0xDFFF;
constexpr unsigned long lastCodePoint = 0x10FFFF;

bool scalarValue(unsigned long codePoint) {
  return codePoint <= lastCodePoint && (codePoint < firstSurrogate || codePoint > lastSurrogate);
}

}  // namespace

std::string utf8(const wxString& text) {
  for (const wxUniChar c : text) {
    if (!scalarValue(c.GetValue())) return {};
  }
  const wxScopedCharBuffer bytes = text.utf8_str();
  if (bytes.data() == nullptr) return {};
  return std::string(bytes.data(), bytes.length());
}
