#include "contest_band.h"

#include <cmath>
#include <string>
#include <string_view>

#include "test_signal/keying.h"
#include "test_signal/morse_code.h"

namespace kestrune::bench {
namespace {

using namespace test_signal;

constexpr double firstPitchHz = 325.0;
constexpr double pitchSpacingHz = 50.0;
// The tone of 0 dB SNR; the band's audio noise is then about -23 dBFS RMS, loud enough to leave
// room for a quiet stretch far below it and quiet enough that sixteen stations rarely clip.
constexpr double referenceAmplitude = 0.014;
constexpr double keyingJitter = 0.03;
constexpr double riseSeconds = 0.005;
// Independent transmitters start at unrelated phases.
constexpr double phaseStepRadians = 0.9;
constexpr double staggerSeconds = 0.7;
// A station listens 5 to 7 s between its transmissions, as on a contest band: sixteen stations
// 50 Hz apart keyed without a pause garble each other's calls even where nothing is muted.
constexpr double shortestPauseSeconds = 5.0;
constexpr double pauseStepSeconds = 0.5;
constexpr int pauseSteps = 5;
constexpr double endMarginSeconds = 0.5;
constexpr std::uint64_t bandSeed = 7025;

// Calls of several shapes: digit first, long, short; SNRs and speeds shuffled across the band.
constexpr ContestStation stations[] = {
    {"S56PW", 9.0, 28.0},  {"OK9QYG", 4.0, 24.0},  {"9A6SXK", 12.0, 32.0}, {"K2TW", 6.0, 26.0},
    {"DJ5MR", 14.0, 20.0}, {"YU1VKT", 3.0, 30.0},  {"4X7NR", 8.0, 22.0},   {"N8QH", 11.0, 34.0},
    {"EA3BFL", 5.0, 27.0}, {"OH2KRT", 13.0, 25.0}, {"SP9GWZ", 7.0, 31.0},  {"5B4ALJ", 10.0, 21.0},
    {"LZ2XV", 3.5, 29.0},  {"UA3DPK", 12.5, 23.0}, {"HA8JTV", 6.5, 33.0},  {"G4BUO", 9.5, 26.0}};

// What a station sends, in turn; {} stands for its call.
constexpr std::string_view exchanges[] = {"CQ TEST {} {} TEST", "TU 5NN 14 {}", "{} {}",
                                          "5NN 15 TU {} TEST", "TEST {}"};

std::string withCall(std::string_view exchange, const std::string& call) {
  std::string text;
  for (std::size_t at = 0; at < exchange.size(); ++at) {
    if (exchange.substr(at, 2) == "{}") {
      text += call;
      ++at;
    } else {
      text += exchange[at];
    }
  }
  return text;
}

// One station's transmissions, each a keyed record of its own start, until the band ends.
void addTransmissions(ContestBand& band, std::size_t index, double centreHz) {
  const ContestStation& station = stations[index];
  const double seconds = band.setup.seconds;
  const double amplitude = referenceAmplitude * std::pow(10.0, station.snrDb / 20.0);
  double at = staggerSeconds * static_cast<double>(index);
  for (std::size_t turn = index;; ++turn) {
    const std::string text = withCall(exchanges[turn % std::size(exchanges)], station.call);
    const double keyed = keyedSeconds(morseElements(text, KeyingTiming{.wpm = station.wpm}));
    if (at + keyed > seconds - endMarginSeconds) return;
    band.setup.stations.push_back({.text = text,
                                   .wpm = station.wpm,
                                   .frequencyHz = contestPitchHz(index) - centreHz,
                                   .amplitude = amplitude,
                                   .phaseRadians = phaseStepRadians * static_cast<double>(index),
                                   .riseSeconds = riseSeconds,
                                   .jitter = keyingJitter,
                                   .startSeconds = at});
    band.transmissions.push_back({index, at, at + keyed});
    const auto step = static_cast<double>((index * 3 + turn * 2) % pauseSteps);
    at += keyed + shortestPauseSeconds + pauseStepSeconds * step;
  }
}

}  // namespace

std::span<const ContestStation> contestStations() { return stations; }

double contestPitchHz(std::size_t station) {
  return firstPitchHz + pitchSpacingHz * static_cast<double>(station);
}

ContestBand contestBand(double seconds, double sampleRate, SampleLayout layout, double centreHz) {
  ContestBand band;
  band.setup.sampleRate = sampleRate;
  band.setup.layout = layout;
  band.setup.seconds = seconds;
  band.setup.noise = Noise{0.0, referenceAmplitude};
  band.setup.seed = bandSeed;
  for (std::size_t i = 0; i < std::size(stations); ++i) addTransmissions(band, i, centreHz);
  return band;
}

}  // namespace kestrune::bench
