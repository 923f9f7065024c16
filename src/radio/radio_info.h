// The radio-info datagram that N1MM Logger+ broadcasts for each of its radios.
#pragma once

#include <optional>
#include <string_view>

#include "app_info/radio_frequency_limits.h"

namespace kestrune {

// The dial in hertz that a datagram reports for radio `radioNr`: 0 when it says the radio is
// disconnected; nullopt when the datagram is malformed, foreign, for another radio, or carries
// a document type declaration or a NUL byte. Never logs.
std::optional<RadioHz> radioInfoFrequency(std::string_view datagram, int radioNr);

}  // namespace kestrune
