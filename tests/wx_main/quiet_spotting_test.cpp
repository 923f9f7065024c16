// A radio mutes its receive audio while its operator transmits: the band drops to digital silence
// (a radio's USB sound device) or to the sound card's own faint noise, in the middle of calls, for
// half a second to a few seconds.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "quiet_spotting_fixture.h"
#include "test_signal/signal_mix.h"

namespace kestrune::test {
namespace {

namespace signal = kestrune::test_signal;

// A quiet stretch in the first call of a round, `intoCall` of the shortest call's length after its
// start. A misreading counts from its second sighting, so the stretches come in pairs that cut the
// calls at the same point, and a last one ends the band.
struct Stretch {
  std::size_t round;
  double intoCall;
  double seconds;
};
constexpr Stretch stretches[] = {
    {1, 0.35, 0.5}, {2, 0.35, 0.5}, {3, 0.7, 1.5}, {4, 0.7, 1.5}, {5, 0.5, 3.0}};

// A sound card's own noise: over 60 dB below this band, yet a few steps of the 16-bit recording,
// not zeros.
constexpr double faintNoiseDbfs = -80.0;

enum class Quiet { DigitalSilence, FaintNoise };

// The band with its stretches put in; the latest first, so that each goes where the band without
// them has it.
signal::Mix withStretches(const QuietBand& band, Quiet quiet) {
  signal::Mix mix = band.mix;
  for (auto it = std::rbegin(stretches); it != std::rend(stretches); ++it) {
    const double at = band.callSeconds[it->round] + it->intoCall * band.shortestCall;
    const auto seed = static_cast<std::uint64_t>(std::distance(it, std::rend(stretches)));
    mix = quiet == Quiet::DigitalSilence
              ? signal::withDigitalSilence(std::move(mix), at, it->seconds)
              : signal::withQuietNoise(std::move(mix), at, it->seconds, faintNoiseDbfs, seed);
  }
  return mix;
}

INSTANTIATE_TEST_SUITE_P(
    Stretches, QuietSpottingTest,
    ::testing::Values(
        QuietCase{"digital_silence",
                  [](const QuietBand& band) { return withStretches(band, Quiet::DigitalSilence); }},
        QuietCase{"faint_noise",
                  [](const QuietBand& band) { return withStretches(band, Quiet::FaintNoise); }}),
    quietCaseName);

}  // namespace
}  // namespace kestrune::test
