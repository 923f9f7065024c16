// Two keyed stations on one receiver input, and what the channel list must show for them.
#pragma once

#include <cstdint>
#include <vector>

#include "receiver_records/channel.h"

namespace kestrune {

inline constexpr double firstStationHz = 700.0;    // "CQ CQ DE Q1AB Q1AB K"
inline constexpr double secondStationHz = 1100.0;  // "TEST DE Q2CD Q2CD"

// 16-bit mono samples at `sampleRate`, with `leadSeconds` of noise before the keying, ending with
// silence long enough for the decoder to close the last words.
std::vector<std::int16_t> twoStationSignal(int sampleRate, double leadSeconds);

// Checks the channel list: both stations in frequency order with their texts, callsign spans,
// calls and counts.
void expectTwoStations(const std::vector<Channel>& channels);

}  // namespace kestrune
