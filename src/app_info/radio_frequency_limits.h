#pragma once
// The radio frequencies the program tunes to, shows, sends and accepts from any peer or entry.

#include <cstdint>

namespace kestrune {

// In Hz: 1 Hz to 100 GHz. Wider than any receiver; it bounds the numbers, not the bands.
inline constexpr std::int64_t lowestRadioHz = 1;
inline constexpr std::int64_t highestRadioHz = 100'000'000'000;

}  // namespace kestrune
