// Full break-in: the radio mutes its receiver under each element its operator keys and lets the
// band through between them, so a run of dits leaves runs of digital silence in the band, each
// mute a few tens of milliseconds long, across the calls heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>

#include "quiet_spotting_fixture.h"
#include "test_signal/signal_mix.h"

namespace kestrune::test {
namespace {

namespace signal = kestrune::test_signal;

// A run of mutes across the first call of a round, from `intoCall` of the shortest call's length
// after the call's start (before it when negative); in time order. A misreading counts from its
// second sighting, so the runs of one `cut` are moved and timed alike and cut the calls the same
// way.
struct RunPlace {
  std::size_t round;
  double intoCall;
  unsigned cut;
};
constexpr RunPlace places[] = {{1, -0.5, 0}, {2, -0.5, 0}, {3, 0.3, 1}, {4, 0.3, 1}, {5, -0.7, 2}};

// An operator's run of dits: two seconds of them, the band heard between two.
constexpr double runSeconds = 2.0;
constexpr double openSeconds = 0.040;

struct RunShape {
  double shortestMute;  // seconds; each mute's length is drawn between the two
  double longestMute;
  double largestMove;  // seconds; each run is moved by up to this, either way
  std::uint64_t seed;
};

// The band with its runs of mutes. A moved run starts no earlier than the one before it ends, and
// stays in the span the quiet may take.
signal::Mix withRuns(const QuietBand& band, const RunShape& shape) {
  signal::Mix mix = band.mix;
  double earliest = band.quietFrom;
  for (const RunPlace& place : places) {
    std::mt19937_64 random(shape.seed + place.cut);
    std::uniform_real_distribution<double> move(-shape.largestMove, shape.largestMove);
    std::uniform_real_distribution<double> muteSeconds(shape.shortestMute, shape.longestMute);
    const double planned =
        band.callSeconds[place.round] + place.intoCall * band.shortestCall + move(random);
    const double start = std::min(std::max(planned, earliest), band.quietUntil - runSeconds);
    double at = start;
    while (at < start + runSeconds) {
      const double seconds = muteSeconds(random);
      mix = signal::withMute(std::move(mix), at, seconds, signal::Mute{});
      at += seconds + openSeconds;
    }
    earliest = at;
  }
  return mix;
}

INSTANTIATE_TEST_SUITE_P(MuteRuns, QuietSpottingTest,
                         ::testing::Values(QuietCase{"runs_of_40ms",
                                                     [](const QuietBand& band) {
                                                       return withRuns(band, {.shortestMute = 0.040,
                                                                              .longestMute = 0.040,
                                                                              .largestMove = 0.0,
                                                                              .seed = 1});
                                                     }},
                                           QuietCase{"moved_runs_of_20_to_60ms",
                                                     [](const QuietBand& band) {
                                                       return withRuns(band, {.shortestMute = 0.020,
                                                                              .longestMute = 0.060,
                                                                              .largestMove = 3.0,
                                                                              .seed = 46});
                                                     }}),
                         quietCaseName);

}  // namespace
}  // namespace kestrune::test
