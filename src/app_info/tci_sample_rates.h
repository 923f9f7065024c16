#pragma once
// The stream rates a TCI receiver offers, which both the settings and the TCI link hold to.

#include <array>

namespace kestrune {

// The only audio stream rates of a TCI receiver, in Hz, ascending.
inline constexpr std::array<int, 4> tciAfSampleRates{8000, 12000, 24000, 48000};
// The only I/Q stream rates of a TCI receiver, in Hz, ascending.
inline constexpr std::array<int, 4> tciIqSampleRates{48000, 96000, 192000, 384000};
// The I/Q stream rates a running stream may bring, in Hz: any rate from this lowest up to the
// highest a receiver offers.
inline constexpr int tciIqLowestStreamRate = 8000;
inline constexpr int tciIqHighestStreamRate = tciIqSampleRates.back();

}  // namespace kestrune
