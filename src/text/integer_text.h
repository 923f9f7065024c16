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

// Two reading policies, for two kinds of writer. Both give nullopt for anything but a whole
// decimal number that fits 64 bits: blanks, a fraction, a second sign, other digits. Trim first
// where blanks are allowed.

// A number as a person types it (an entry, a hand-edited settings file): one leading '+' or '-'.
std::optional<std::int64_t> parseEnteredInteger(std::string_view text);

// A number as a program writes it (a peer's reply, a system file): only the form integerText
// gives, digits with an optional leading '-'.
std::optional<std::int64_t> parseWrittenInteger(std::string_view text);

}  // namespace kestrune
