// Frequencies as radio control programs write them. The same in every locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app_info/radio_frequency_limits.h"

namespace kestrune {

// A dial frequency in hertz: a floating-point number that fills the text (white space before it
// allowed) and lies between 1 and 100000000000 Hz, rounded to whole hertz with halves away from
// zero. nullopt for anything else, NaN and infinities included.
std::optional<RadioHz> dialFrequencyFromText(std::string_view text);

}  // namespace kestrune
