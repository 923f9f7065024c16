// The layout of the waterfall rows the receiver produces.
#pragma once

namespace kestrune {

// The part of the band the waterfall shows, in baseband Hz (audio Hz, or a signed offset from the
// I/Q centre).
struct WaterfallRange {
  double lowHz = 0.0;
  double highHz = 0.0;

  bool operator==(const WaterfallRange&) const = default;
};

// Byte j of a row belongs to the frequency (firstBin + j) x binHz.
struct WaterfallBins {
  int firstBin = 0;    // negative in the I/Q modes
  int binCount = 0;    // bytes per row
  double binHz = 0.0;  // sample rate / FFT length

  bool operator==(const WaterfallBins&) const = default;
};

}  // namespace kestrune
