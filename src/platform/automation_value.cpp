/*
 * Converts an automation value to a 32-bit integer. A visitor picks the rule for each alternative
 * of the variant. Doubles round half to even through fromDouble. Text is trimmed, narrowed to
 * ASCII and parsed as a double before the same rounding.
 */
#include "platform/automation.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "text/blank_trim.h"

namespace kestrune {
namespace {

std::optional<std::int32_t> fromDouble(double value) {
  if (!std::isfinite(value)) {
    return std::nullopt;
  }
  double rounded = std::round(value);
  // std::round takes halves away from zero, so a value exactly half-way that lands on an odd
  // number steps back toward zero: 2.5 gives 3, then 2; -2.5 gives -3, then -2; -3.5 gives -4 and
  // stays.
  if (std::fabs(value - std::trunc(value)) == 0.5 && std::fmod(rounded, 2.0) != 0.0) {
    rounded -= std::copysign(1.0, value);
  }
  // The range is checked on the double before the cast, because casting an out-of-range double to
  // an integer is undefined.
  if (rounded < std::numeric_limits<std::int32_t>::min() ||
      rounded > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(rounded);
}

// Blanks a number's text may carry around it.
constexpr std::wstring_view numberBlanks = L" \t";
constexpr wchar_t lastAscii = 0x7f;

std::optional<std::int32_t> fromText(const std::wstring& text) {
  std::string narrow;
  for (const wchar_t c : trimmed(std::wstring_view(text), numberBlanks)) {
    // Any non-ASCII character rejects the whole text, so each wide character narrows to one char
    // unchanged.
    if (c < 0 || c > lastAscii) {
      return std::nullopt;
    }
    narrow.push_back(static_cast<char>(c));
  }
  const char* first = narrow.data();
  const char* last = first + narrow.size();
  // from_chars takes no leading plus, so one is skipped: "+7" gives 7, while "+" alone leaves
  // nothing and fails.
  if (first != last && *first == '+') {
    ++first;
  }
  double value = 0;
  const auto [stop, error] = std::from_chars(first, last, value);
  // Empty text fails, and so does text with anything after the number: "12x" stops before the x.
  if (first == last || error != std::errc() || stop != last) {
    return std::nullopt;
  }
  return fromDouble(value);
}

}  // namespace

std::optional<std::int32_t> automationInt32(const AutomationValue& value) {
  struct Convert {
    std::optional<std::int32_t> operator()(std::monostate) const { return 0; }
    std::optional<std::int32_t> operator()(bool flag) const { return flag ? -1 : 0; }
    std::optional<std::int32_t> operator()(std::int32_t number) const { return number; }
    std::optional<std::int32_t> operator()(double number) const { return fromDouble(number); }
    std::optional<std::int32_t> operator()(const std::wstring& text) const {
      return fromText(text);
    }
    std::optional<std::int32_t> operator()(const AutomationObjectRef&) const {
      return std::nullopt;
    }
  };
  return std::visit(Convert{}, value);
}

}  // namespace kestrune
