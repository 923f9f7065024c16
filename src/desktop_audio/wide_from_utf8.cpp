#include "desktop_audio/wide_from_utf8.h"

#include <cstddef>

namespace {

constexpr wchar_t replacement = 0xFFFD;

struct SequenceForm {
  unsigned char leadMask;  // bits of the lead byte that carry the value
  std::size_t continuations;
  char32_t smallest;  // below it the form is overlong
};

// The form a lead byte starts; continuations 0 and no mask for a byte that starts none.
SequenceForm formOf(unsigned char lead) {
  if (lead < 0x80) return {0x7F, 0, 0};
  if ((lead & 0xE0) == 0xC0) return {0x1F, 1, 0x80};
  if ((lead & 0xF0) == 0xE0) return {0x0F, 2, 0x800};
  if ((lead & 0xF8) == 0xF0) return {0x07, 3, 0x10000};
  return {0, 0, 0};
}

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::wstring wideFromUtf8(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const SequenceForm form = formOf(lead);
    if (form.leadMask == 0 || at + form.continuations >= bytes.size()) {
      text.push_back(replacement);
      ++at;
      continue;
    }
    char32_t value = lead & form.leadMask;
    bool wellFormed = true;
    for (std::size_t k = 1; k <= form.continuations; ++k) {
      const auto next = static_cast<unsigned char>(bytes[at + k]);
      wellFormed = wellFormed && continuation(next);
      value = (value << 6) | (next & 0x3F);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (!wellFormed || value < form.smallest || value > 0x10FFFF || surrogate) {
      text.push_back(replacement);
      ++at;
      continue;
    }
    text.push_back(static_cast<wchar_t>(value));
    at += form.continuations + 1;
  }
  return text;
}
