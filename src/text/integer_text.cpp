#include "text/integer_text.h"

#include <charconv>
#include <limits>

namespace kestrune {

std::string integerText(std::int64_t value) {
  // Digits, a sign and one spare.
  char digits[std::numeric_limits<std::int64_t>::digits10 + 3];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  return std::string(digits, end);
}

std::optional<std::int64_t> parseWrittenInteger(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parseEnteredInteger(std::string_view text) {
  // The written form has no plus sign; a minus after one stays a second sign.
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  return parseWrittenInteger(text);
}

}  // namespace kestrune
