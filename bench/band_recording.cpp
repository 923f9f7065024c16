// Writes a recording of a CW contest band for measuring the running program on desktop audio:
// sixteen stations 50 Hz apart between 325 and 1075 Hz, 3 to 14 dB over the noise in 500 Hz, 20
// to 34 WPM, each repeating contest exchanges with its call from a staggered start, with pauses
// of 5 to 7 s. The same band can carry a quiet stretch at the end of every period, as a radio
// muted while its operator transmits delivers it: digital silence, or Gaussian noise at a level
// in dBFS (RMS of full scale 1). The recording lasts 80 s by default, so that quiet stretches
// every 10 s keep their period when it is played in a loop. Prints each station's call, pitch,
// SNR and speed: the calls a spot may rightly name.
//
//   kestrune-band-recording OUT.wav [--seconds N] [--quiet-every SECONDS]
//                           [--quiet-seconds SECONDS] [--quiet-dbfs LEVEL]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_signal/keying.h"
#include "test_signal/morse_code.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"
#include "test_signal/wav_writer.h"

namespace kestrune {
namespace {

using namespace test_signal;

constexpr std::uint32_t sampleRate = 48000;
constexpr double firstPitchHz = 325.0;
constexpr double pitchSpacingHz = 50.0;
// The tone of 0 dB SNR; the band's noise is then about -23 dBFS RMS, loud enough to leave room
// for a quiet stretch far below it and quiet enough that sixteen stations rarely clip.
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
constexpr std::uint64_t quietSeed = 8025;

struct CallSign {
  const char* call;
  double snrDb;
  double wpm;
};

// Calls of several shapes: digit first, long, short; SNRs and speeds shuffled across the band.
constexpr CallSign calls[] = {
    {"S56PW", 9.0, 28.0},  {"OK9QYG", 4.0, 24.0},  {"9A6SXK", 12.0, 32.0}, {"K2TW", 6.0, 26.0},
    {"DJ5MR", 14.0, 20.0}, {"YU1VKT", 3.0, 30.0},  {"4X7NR", 8.0, 22.0},   {"N8QH", 11.0, 34.0},
    {"EA3BFL", 5.0, 27.0}, {"OH2KRT", 13.0, 25.0}, {"SP9GWZ", 7.0, 31.0},  {"5B4ALJ", 10.0, 21.0},
    {"LZ2XV", 3.5, 29.0},  {"UA3DPK", 12.5, 23.0}, {"HA8JTV", 6.5, 33.0},  {"G4BUO", 9.5, 26.0}};

// What a station sends, in turn; {} stands for its call.
constexpr std::string_view exchanges[] = {"CQ TEST {} {} TEST", "TU 5NN 14 {}", "{} {}",
                                          "5NN 15 TU {} TEST", "TEST {}"};

struct Options {
  std::filesystem::path file;
  double seconds = 80.0;
  double quietEvery = 0.0;  // 0: no quiet stretches
  double quietSeconds = 1.5;
  std::optional<double> quietDbfs;  // none: digital silence
};

constexpr const char* usage =
    "usage: kestrune-band-recording OUT.wav [--seconds N] [--quiet-every SECONDS]\n"
    "                               [--quiet-seconds SECONDS] [--quiet-dbfs LEVEL]\n";

double number(std::string_view name, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0')
    throw std::invalid_argument(std::string(name) + " needs a number");
  return value;
}

Options parse(int argc, char** argv) {
  if (argc < 2) throw std::invalid_argument("no output file");
  Options options;
  options.file = argv[1];
  for (int i = 2; i < argc; i += 2) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(std::string(name) + " needs a value");
    const double value = number(name, argv[i + 1]);
    if (name == "--seconds") {
      options.seconds = value;
    } else if (name == "--quiet-every") {
      options.quietEvery = value;
    } else if (name == "--quiet-seconds") {
      options.quietSeconds = value;
    } else if (name == "--quiet-dbfs") {
      options.quietDbfs = value;
    } else {
      throw std::invalid_argument("unknown option " + std::string(name));
    }
  }
  if (options.seconds <= 0.0) throw std::invalid_argument("--seconds must be positive");
  if (options.quietEvery < 0.0 || options.quietSeconds <= 0.0 ||
      (options.quietEvery > 0.0 && options.quietSeconds >= options.quietEvery)) {
    throw std::invalid_argument("a quiet stretch must be shorter than its period");
  }
  return options;
}

double pitchHz(std::size_t index) {
  return firstPitchHz + pitchSpacingHz * static_cast<double>(index);
}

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

// One station's transmissions, each a keyed record of its own start, until the recording ends.
void addTransmissions(MixSetup& setup, std::size_t index, double seconds) {
  const CallSign& station = calls[index];
  const double amplitude = referenceAmplitude * std::pow(10.0, station.snrDb / 20.0);
  double at = staggerSeconds * static_cast<double>(index);
  for (std::size_t turn = index;; ++turn) {
    const std::string text = withCall(exchanges[turn % std::size(exchanges)], station.call);
    const double keyed = keyedSeconds(morseElements(text, KeyingTiming{.wpm = station.wpm}));
    if (at + keyed > seconds - endMarginSeconds) return;
    setup.stations.push_back({.text = text,
                              .wpm = station.wpm,
                              .frequencyHz = pitchHz(index),
                              .amplitude = amplitude,
                              .phaseRadians = phaseStepRadians * static_cast<double>(index),
                              .riseSeconds = riseSeconds,
                              .jitter = keyingJitter,
                              .startSeconds = at});
    const auto step = static_cast<double>((index * 3 + turn * 2) % pauseSteps);
    at += keyed + shortestPauseSeconds + pauseStepSeconds * step;
  }
}

// Mutes the end of every period as a radio does while its operator transmits.
Mix quietened(Mix mix, const Options& options) {
  if (options.quietEvery <= 0.0) return mix;
  const double seconds = static_cast<double>(mix.frames) / sampleRate;
  std::uint64_t seed = quietSeed;
  for (double end = options.quietEvery; end - options.quietSeconds < seconds;
       end += options.quietEvery) {
    mix = withMute(std::move(mix), end - options.quietSeconds, options.quietSeconds,
                   Mute{.noiseDbfs = options.quietDbfs, .seed = seed++});
  }
  return mix;
}

void run(const Options& options) {
  MixSetup setup;
  setup.sampleRate = sampleRate;
  setup.seconds = options.seconds;
  setup.noise = Noise{0.0, referenceAmplitude};
  setup.seed = bandSeed;
  for (std::size_t i = 0; i < std::size(calls); ++i) addTransmissions(setup, i, options.seconds);
  const Mix mix = quietened(synthesize(setup), options);
  writeWavPcm16(options.file, toPcm16(mix.samples), 1, sampleRate);
  std::printf("# call pitch_hz snr_db wpm\n");
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    std::printf("%s %.0f %.1f %.0f\n", calls[i].call, pitchHz(i), calls[i].snrDb, calls[i].wpm);
  }
}

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
  try {
    kestrune::run(kestrune::parse(argc, argv));
    return 0;
  } catch (const std::invalid_argument& failure) {
    std::fprintf(stderr, "kestrune-band-recording: %s\n%s", failure.what(), kestrune::usage);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "kestrune-band-recording: %s\n", failure.what());
  }
  return 1;
}
