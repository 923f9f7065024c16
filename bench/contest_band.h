// A CW contest band for measuring the decoder and the running program: sixteen stations 50 Hz
// apart, 3 to 14 dB over the noise in 500 Hz, 20 to 34 WPM, each repeating contest exchanges with
// its call from a staggered start, with pauses of 5 to 7 s.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "test_signal/signal_mix.h"

namespace kestrune::bench {

struct ContestStation {
  const char* call;
  double snrDb;  // over the band's noise in 500 Hz
  double wpm;
};

// One keyed exchange of a station, in seconds of the band; the end leaves out the keying jitter.
struct Transmission {
  std::size_t station;  // index into contestStations()
  double startSeconds;
  double endSeconds;
};

struct ContestBand {
  test_signal::MixSetup setup;
  std::vector<Transmission> transmissions;  // by station, then in time
};

std::span<const ContestStation> contestStations();

// Audio pitch of a station: 325 Hz for the first, 50 Hz more for each next one.
double contestPitchHz(std::size_t station);

// The band over `seconds`, at `sampleRate` Hz in `layout`, every station at its pitch less
// `centreHz`: 0 for audio; for I/Q a centre among the pitches puts stations either side of it.
ContestBand contestBand(double seconds, double sampleRate, test_signal::SampleLayout layout,
                        double centreHz);

}  // namespace kestrune::bench
