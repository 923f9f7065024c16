#pragma once
// The radio frequencies the program tunes to, shows, sends and accepts from any peer or entry.

namespace kestrune {

// A radio frequency in Hz. The type of the peers' interfaces (the TCI capture's dial and centre,
// the spot sinks, the CAT request): the same type throughout, so no conversion sits between them.
using RadioHz = long long;

// In Hz: 1 Hz to 100 GHz. Wider than any receiver; it bounds the numbers, not the bands.
inline constexpr RadioHz lowestRadioHz = 1;
inline constexpr RadioHz highestRadioHz = 100'000'000'000;

}  // namespace kestrune
