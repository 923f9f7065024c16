// A contest band of five stations in white noise, each sending its call again and again, and the
// decoders that read it: the band that the quiet-stretch tests mute, as audio and as I/Q.
#pragma once

#include <cstddef>

#include "public_decoding.h"
#include "test_signal/signal_mix.h"

namespace kestrune::decoder_test {

struct Sent {
  const char* call;
  const char* text;
  double wpm;
  double snrDb;  // in 500 Hz
};

inline constexpr Sent band[] = {
    {"S56PW", "CQ TEST S56PW S56PW TEST CQ TEST S56PW S56PW TEST", 24.0, 8.0},
    {"OK9QYG", "TU 5NN OK9QYG OK9QYG TU 5NN OK9QYG OK9QYG", 28.0, 12.0},
    {"9A6SXK", "CQ 9A6SXK 9A6SXK TEST CQ 9A6SXK 9A6SXK TEST", 22.0, 5.0},
    {"K2TW", "DE K2TW K2TW 5NN TU DE K2TW K2TW 5NN TU DE K2TW", 30.0, 14.0},
    {"DL1ABC", "CQ TEST DL1ABC DL1ABC CQ TEST DL1ABC DL1ABC", 26.0, 10.0},
};
inline constexpr double noiseReference = 0.02;
// The band's noise alone comes first, for this long, before its first station keys.
inline constexpr double bandLeadSeconds = 0.3;

// The band, station i at bandPitchHz(layout, i); levelDb lowers all of it, noise and stations.
test_signal::MixSetup bandSetup(test_signal::SampleLayout layout, double levelDb = 0.0);
double bandPitchHz(test_signal::SampleLayout layout, std::size_t station);

// A decoder whose band holds all the stations with room to spare.
PublicDecoderPtr decoderFor(test_signal::SampleLayout layout);

// The band's noise power per sample frame, in dB below full scale.
double bandNoiseDbfs(const test_signal::MixSetup& setup);

}  // namespace kestrune::decoder_test
