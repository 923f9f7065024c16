/*
 * Prepares the receiver benches' input. stationBand synthesises keyed Morse stations over noise as
 * 16-bit PCM. BudgetCapture replays those samples in an endless loop, and each read is capped by
 * the frames granted through allow, so the bench sets how much input the receiver gets per poll.
 */
#include "receiver_load.h"

#include <algorithm>
#include <iterator>

#include "test_signal/pcm.h"

namespace kestrune::bench {
namespace {

constexpr double audioLowHz = 250.0;
constexpr double audioSpacingHz = 85.0;
constexpr double iqCoverage = 0.9;  // of the sample rate
constexpr double noiseBelowDb = 15.0;
constexpr std::uint64_t seed = 99;

}  // namespace

BudgetCapture::BudgetCapture(const std::vector<std::int16_t>& samples, int channels)
    : samples(samples), channels(static_cast<std::uint64_t>(channels)) {}

void BudgetCapture::allow(std::uint64_t frames) { budget += frames; }

std::uint64_t BudgetCapture::read(std::int16_t* out, std::uint64_t frames) {
  // A read stops at the remaining budget, so once the budget is spent a read returns 0 frames.
  const std::uint64_t take = std::min(frames, budget);
  for (std::uint64_t i = 0; i < take * channels; ++i) {
    out[i] = samples[position];
    // Wrapping the position repeats the prepared signal without end.
    position = (position + 1) % samples.size();
  }
  budget -= take;
  return take;
}

std::vector<std::int16_t> stationBand(const StationBand& band) {
  using namespace test_signal;
  const char* texts[] = {"CQ CQ DE K1ABC K1ABC K", "TEST DL1XYZ DL1XYZ", "5NN 599 TU", "QRL? QRL?",
                         "CQ TEST G4AAA G4AAA",    "R 5NN 001 TU"};
  const bool iq = band.layout == SampleLayout::Iq;
  MixSetup setup;
  setup.sampleRate = band.rate;
  setup.layout = band.layout;
  setup.seconds = band.seconds;
  const double low = iq ? -iqCoverage / 2 * band.rate : audioLowHz;
  // For I/Q at 48 kHz with 32 stations, the first station sits at -21600 Hz and the rest follow
  // 1350 Hz apart; in audio the stations run 250, 335, and so on up to 2885 Hz.
  const double spacing = iq ? iqCoverage * band.rate / band.stations : audioSpacingHz;
  for (int i = 0; i < band.stations; ++i) {
    // The six texts repeat in turn, and the speed is 18 plus (7i mod 20): station 3 keys at 19 WPM
    // because 21 mod 20 is 1.
    setup.stations.push_back({.text = texts[static_cast<std::size_t>(i) % std::size(texts)],
                              .wpm = 18.0 + (i * 7) % 20,
                              .frequencyHz = low + spacing * i,
                              .amplitude = band.amplitude,
                              .jitter = 0.03,
                              .startSeconds = 0.1 * (i % 10)});
  }
  setup.noise = Noise{noiseBelowDb, band.amplitude};
  setup.seed = seed;
  return toPcm16(synthesize(setup).samples);
}

}  // namespace kestrune::bench
