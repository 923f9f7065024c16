/*
 * Builds the contest band as a mix: stations 420 Hz apart, each at its SNR above a shared noise
 * level and starting 0.23 s after the previous, all lowered together by levelDb.
 */
#include "contest_band.h"

#include <cmath>
#include <iterator>

namespace kestrune::decoder_test {

using test_signal::SampleLayout;

// Audio pitches run 500 to 2180 Hz and I/Q pitches -1400 to 280 Hz, inside the 200–2600 Hz and
// -1800–1000 Hz decoder bands.
double bandPitchHz(SampleLayout layout, std::size_t station) {
  const double firstPitchHz = layout == SampleLayout::Iq ? -1400.0 : 500.0;
  return firstPitchHz + 420.0 * static_cast<double>(station);
}

test_signal::MixSetup bandSetup(SampleLayout layout, double levelDb) {
  // levelDb of -20 turns the 0.02 reference into 0.002, scaling noise and every station alike.
  const double reference = noiseReference * std::pow(10.0, levelDb / 20.0);
  test_signal::MixSetup setup;
  setup.layout = layout;
  setup.sampleRate = layout == SampleLayout::Iq ? iqRate : audioRate;
  for (std::size_t i = 0; i < std::size(band); ++i) {
    const double n = static_cast<double>(i);
    setup.stations.push_back({.text = band[i].text,
                              .wpm = band[i].wpm,
                              .frequencyHz = bandPitchHz(layout, i),
                              .amplitude = reference * std::pow(10.0, band[i].snrDb / 20.0),
                              .phaseRadians = 0.7 * n,
                              .startSeconds = bandLeadSeconds + 0.23 * n});
  }
  setup.noise = test_signal::Noise{0.0, reference};
  setup.seed = 23;
  return setup;
}

PublicDecoderPtr decoderFor(SampleLayout layout) {
  return layout == SampleLayout::Iq ? iqDecoder(-1800.0f, 1000.0f) : audioDecoder(200.0f, 2600.0f);
}

// The noise variance per sample frame in decibels, for example a variance of 0.0004 gives about
// -34 dBFS.
double bandNoiseDbfs(const test_signal::MixSetup& setup) {
  return 10.0 *
         std::log10(test_signal::noiseVariance(*setup.noise, setup.sampleRate, setup.layout));
}

}  // namespace kestrune::decoder_test
