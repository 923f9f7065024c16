// A receiver started while its operator sends in full break-in: the radio mutes it to digital
// silence under each element keyed, so the band comes through only between the elements and in the
// listening pauses between overs, and has been heard for under a second when the first mute comes.
// The operator stops to listen before round 0's calls, as when a station answers, and sends on
// from the end of that round.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "quiet_spotting_fixture.h"
#include "test_signal/keying.h"
#include "test_signal/morse_code.h"
#include "test_signal/signal_mix.h"

namespace kestrune::test {
namespace {

namespace signal = kestrune::test_signal;

constexpr const char* overs[] = {"CQ TEST DF0XX DF0XX", "5NN 001", "TU DF0XX TEST"};
constexpr double listeningSeconds[] = {2.5, 3.3, 4.0, 2.9};
constexpr double operatorWpm = 30.0;
constexpr double jitter = 0.05;

// The over's elements that end within `seconds` of its start, ending with a mark: the operator
// stops sending there to listen.
std::vector<signal::Element> cutAt(std::vector<signal::Element> elements, double seconds) {
  double end = 0.0;
  std::size_t kept = 0;
  for (std::size_t e = 0; e < elements.size(); ++e) {
    end += elements[e].seconds;
    if (end > seconds) break;
    if (signal::isMark(elements[e].kind)) kept = e + 1;
  }
  elements.resize(kept);
  return elements;
}

// The band muted under the operator's overs, from the first element at `fromSeconds` until the
// band's opening ends, and again through the span the quiet may take after round 0.
signal::Mix withBreakIn(const QuietBand& band, double fromSeconds) {
  struct Span {
    double from;
    double until;
  };
  const Span spans[] = {{fromSeconds, band.openingUntil}, {band.quietFrom, band.quietUntil}};
  signal::Mix mix = band.mix;
  std::size_t over = 0;
  for (const Span& span : spans) {
    for (double at = span.from; at < span.until; ++over) {
      const signal::KeyingTiming timing{.wpm = operatorWpm, .jitter = jitter, .seed = over + 1};
      const std::vector<signal::Element> elements =
          cutAt(signal::morseElements(overs[over % std::size(overs)], timing), span.until - at);
      mix = signal::withKeyedMutes(std::move(mix), at, elements, signal::Mute{});
      at += signal::keyedSeconds(elements) + listeningSeconds[over % std::size(listeningSeconds)];
    }
  }
  return mix;
}

INSTANTIATE_TEST_SUITE_P(
    BreakIn, QuietSpottingTest,
    ::testing::Values(
        QuietCase{"from_0_1s", [](const QuietBand& band) { return withBreakIn(band, 0.1); }},
        QuietCase{"from_0_5s", [](const QuietBand& band) { return withBreakIn(band, 0.5); }}),
    quietCaseName);

}  // namespace
}  // namespace kestrune::test
