// Frequencies in kilohertz as protocol text, in the "C" locale whatever the interface's.
#pragma once

#include <string>

#include "app_info/radio_frequency_limits.h"

namespace kestrune {

inline constexpr double hzPerKilohertz = 1000.0;

// `hz` in kHz with exactly `decimals` decimals, rounded to nearest: 7025700 with 1 gives
// "7025.7", -1500 with 3 gives "-1.500".
std::string kilohertzText(RadioHz hz, int decimals);

}  // namespace kestrune
