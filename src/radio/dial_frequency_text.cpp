/*
 * Parses dial frequency text with std::from_chars, which ignores the locale, after skipping
 * leading white space and one plus sign, then range-checks and rounds the value.
 */
#include "radio/dial_frequency_text.h"

#include <array>
#include <charconv>
#include <cmath>

#include "app_info/radio_frequency_limits.h"

namespace kestrune {
namespace {

constexpr auto lowestDialHz = static_cast<double>(lowestRadioHz);
constexpr auto highestDialHz = static_cast<double>(highestRadioHz);

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<RadioHz> dialFrequencyFromText(std::string_view text) {
  std::size_t start = 0;
  // Only leading white space is skipped; trailing white space fails the full-match test below.
  while (start < text.size() && isSpace(text[start])) {
    ++start;
  }
  text.remove_prefix(start);
  // A plus sign is part of a C number, but not a second sign after it.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
    text.remove_prefix(1);
  }
  double value = 0;
  const char* last = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), last, value);
  // The remaining text must be exactly one number: "14074000.5" gives 14074000.5, while "14074000
  // Hz" stops early and is refused.
  if (text.empty() || error != std::errc() || stop != last) {
    return std::nullopt;
  }
  // The negated test also rejects NaN, which compares false both ways; infinities fail the bounds.
  if (!(value >= lowestDialHz && value <= highestDialHz)) {
    return std::nullopt;
  }
  // Halves round away from zero, so 14074000.5 becomes 14074001.
  return std::llround(value);
}

}  // namespace kestrune
