// The Tune dialog's entry: the dial frequency it starts with and the frequency typed into it.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "app_info/radio_frequency_limits.h"

namespace kestrune {

inline constexpr RadioHz lowestTuneHz = lowestRadioHz;
inline constexpr RadioHz highestTuneHz = highestRadioHz;

// What the entry starts with: the frequency in whole hertz, or empty when it is 0.
wxString tuneEntryText(RadioHz hertz);

// The frequency typed: a base-10 whole number of hertz (blanks around it allowed, no grouping,
// no unit) from 1 Hz to 100 GHz. Throws std::runtime_error carrying the catalogue key
// "Enter a positive frequency in hertz, up to 100 GHz." for anything else.
RadioHz tuneFrequency(const wxString& entry);

}  // namespace kestrune
