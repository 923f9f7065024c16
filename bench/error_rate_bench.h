// Character error rate of single stations over speed, signal-to-noise ratio and keying.
#pragma once

#include <span>
#include <string_view>

namespace kestrune::bench {

enum class Keying {
  Machine,  // exact element lengths
  Hand      // element lengths jittered by 10 % (standard deviation)
};

struct ErrorRateSweep {
  std::span<const Keying> keyings;
  std::span<const double> wpms;
  std::span<const double> snrsDb;  // in 500 Hz
  std::string_view text;           // sent by every station; prosigns in angle brackets
};

// Decodes one station per cell, as keyloom-decode would, and prints the table of character error
// rates: one row per keying and speed, one column per SNR.
void runErrorRateTable(const ErrorRateSweep& sweep);

}  // namespace kestrune::bench
