// Whole numbers as protocol and file text: decimal digits with an optional minus sign, in the
// "C" locale whatever the interface's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// "-12", "0", "9223372036854775807".
std::string integerText(std::int64_t value);

// The value of a whole decimal text with at most one leading sign ('+' or '-'); nullopt for
// anything else (blanks, a fraction, a second sign, a value beyond 64 bits). Trim first where
// blanks are allowed.
std::optional<std::int64_t> parseInteger(std::string_view text);

}  // namespace kestrune
