// Writes a recording of a CW contest band for measuring the running program on desktop audio: the
// sixteen stations of the contest band between 325 and 1075 Hz. The same band can carry quiet
// stretches as a radio muted while its operator transmits delivers them:
// - one at the end of every period: digital silence, or Gaussian noise at a level in dBFS (RMS of
//   full scale 1);
// - runs of short digital silence, as full break-in mutes the radio under each element: mutes of
//   --run-mute seconds with --run-open seconds of band between, for --run-seconds at the end of
//   every --run-every seconds, each run moved at random by up to --run-shift seconds either way
//   (a fixed seed, so the same options give the same file);
// - full break-in under the operator's own overs: contest overs keyed at --break-in-wpm, the first
//   from half a second into the recording and then one every --break-in-every seconds, each mark
//   muted to digital silence; the band comes through between elements and between overs.
// The recording lasts 80 s by default, so that periods of 10 s keep their period when it is played
// in a loop. Prints each station's call, pitch, SNR and speed, the calls a spot may rightly name,
// followed by the start and end of each of its transmissions; then each over the operator keyed and
// each muted stretch as a comment.
//
//   kestrune-band-recording OUT.wav [--seconds N] [--quiet-every SECONDS]
//                           [--quiet-seconds SECONDS] [--quiet-dbfs LEVEL]
//                           [--run-every SECONDS] [--run-seconds SECONDS] [--run-mute SECONDS]
//                           [--run-open SECONDS] [--run-shift SECONDS]
//                           [--break-in-every SECONDS] [--break-in-wpm WPM]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contest_band.h"
#include "portable_uniform.h"
#include "test_signal/keying.h"
#include "test_signal/morse_code.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"
#include "test_signal/wav_writer.h"

namespace kestrune {
namespace {

using namespace bench;
using namespace test_signal;

constexpr std::uint32_t sampleRate = 48000;
constexpr std::uint64_t quietSeed = 8025;
constexpr std::uint64_t runShiftSeed = 4046;
// The operator's own call, the one bench/operator_run.py gives the program; the first over starts
// within the first second, so that a receiver started then hears break-in from its first moment.
constexpr const char* operatorCall = "DL0KST";
constexpr double firstOverSeconds = 0.5;

struct Options {
  std::filesystem::path file;
  double seconds = 80.0;
  double quietEvery = 0.0;  // 0: no quiet stretches
  double quietSeconds = 1.5;
  std::optional<double> quietDbfs;  // none: digital silence
  double runEvery = 0.0;            // 0: no runs of short mutes
  double runSeconds = 2.0;
  double runMute = 0.04;
  double runOpen = 0.04;
  double runShift = 0.0;
  double breakInEvery = 0.0;  // 0: no overs keyed in full break-in
  double breakInWpm = 30.0;
};

struct QuietStretch {
  double atSeconds;
  double seconds;
  Mute mute;
};

struct Over {
  double atSeconds;
  std::string text;
  double wpm;
  std::vector<Element> elements;
};

constexpr const char* usage =
    "usage: kestrune-band-recording OUT.wav [--seconds N] [--quiet-every SECONDS]\n"
    "                               [--quiet-seconds SECONDS] [--quiet-dbfs LEVEL]\n"
    "                               [--run-every SECONDS] [--run-seconds SECONDS]\n"
    "                               [--run-mute SECONDS] [--run-open SECONDS]\n"
    "                               [--run-shift SECONDS] [--break-in-every SECONDS]\n"
    "                               [--break-in-wpm WPM]\n";

double number(std::string_view name, const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0')
    throw std::invalid_argument(std::string(name) + " needs a number");
  return value;
}

void check(const Options& options) {
  if (options.seconds <= 0.0) throw std::invalid_argument("--seconds must be positive");
  if (options.quietEvery < 0.0 || options.quietSeconds <= 0.0 ||
      (options.quietEvery > 0.0 && options.quietSeconds >= options.quietEvery)) {
    throw std::invalid_argument("a quiet stretch must be shorter than its period");
  }
  if (options.runMute <= 0.0 || options.runOpen <= 0.0 || options.runSeconds < options.runMute)
    throw std::invalid_argument("a run needs a mute, an opening and room for one mute");
  // Runs moved towards each other must not overlap.
  if (options.runEvery < 0.0 || options.runShift < 0.0 ||
      (options.runEvery > 0.0 && options.runSeconds + 2.0 * options.runShift >= options.runEvery)) {
    throw std::invalid_argument("a run and twice its shift must be shorter than its period");
  }
  if (options.breakInEvery < 0.0 || options.breakInWpm <= 0.0)
    throw std::invalid_argument("break-in needs a period of 0 or more and a positive speed");
}

Options parse(int argc, char** argv) {
  if (argc < 2) throw std::invalid_argument("no output file");
  Options options;
  options.file = argv[1];
  for (int i = 2; i < argc; i += 2) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument(std::string(name) + " needs a value");
    const double value = number(name, argv[i + 1]);
    const std::pair<std::string_view, double*> settings[] = {
        {"--seconds", &options.seconds},
        {"--quiet-every", &options.quietEvery},
        {"--quiet-seconds", &options.quietSeconds},
        {"--run-every", &options.runEvery},
        {"--run-seconds", &options.runSeconds},
        {"--run-mute", &options.runMute},
        {"--run-open", &options.runOpen},
        {"--run-shift", &options.runShift},
        {"--break-in-every", &options.breakInEvery},
        {"--break-in-wpm", &options.breakInWpm}};
    bool known = name == "--quiet-dbfs";
    if (known) options.quietDbfs = value;
    for (const auto& [option, setting] : settings) {
      if (name != option) continue;
      *setting = value;
      known = true;
    }
    if (!known) throw std::invalid_argument("unknown option " + std::string(name));
  }
  check(options);
  return options;
}

// The end of every period, as a radio mutes while its operator transmits.
void addQuietStretches(std::vector<QuietStretch>& stretches, const Options& options) {
  if (options.quietEvery <= 0.0) return;
  std::uint64_t seed = quietSeed;
  for (double end = options.quietEvery; end - options.quietSeconds < options.seconds;
       end += options.quietEvery) {
    stretches.push_back({end - options.quietSeconds, options.quietSeconds,
                         Mute{.noiseDbfs = options.quietDbfs, .seed = seed++}});
  }
}

// Full break-in mutes the radio under each element: a run of short mutes at the end of every
// period, moved at random within the recording.
void addRuns(std::vector<QuietStretch>& stretches, const Options& options) {
  if (options.runEvery <= 0.0) return;
  std::mt19937_64 shifts(runShiftSeed);
  const double latest = options.seconds - options.runSeconds;
  for (double end = options.runEvery; end - options.runSeconds < options.seconds;
       end += options.runEvery) {
    double start =
        end - options.runSeconds + portableUniform(shifts, -options.runShift, options.runShift);
    start = std::clamp(start, 0.0, std::max(latest, 0.0));
    const double step = options.runMute + options.runOpen;
    for (double at = start; at + options.runMute <= start + options.runSeconds + 1e-9; at += step)
      stretches.push_back({at, options.runMute, Mute{}});
  }
}

// A contest operator's overs in turn: the call, the report and serial to a caller, the thanks.
// Each must end before the next, so that the band is heard between overs as well.
std::vector<Over> keyedOvers(const Options& options) {
  std::vector<Over> overs;
  if (options.breakInEvery <= 0.0) return overs;
  const std::string call = operatorCall;
  for (int k = 0;; ++k) {
    char report[16];
    std::snprintf(report, sizeof report, "5NN %03d", k / 3 + 1);
    const std::string texts[] = {"CQ TEST " + call + " " + call, report, "TU " + call};
    Over over{firstOverSeconds + k * options.breakInEvery, texts[k % 3], options.breakInWpm, {}};
    over.elements = morseElements(over.text, KeyingTiming{.wpm = over.wpm});
    const double seconds = keyedSeconds(over.elements);
    if (seconds >= options.breakInEvery)
      throw std::invalid_argument("the over \"" + over.text + "\" outlasts --break-in-every");
    if (over.atSeconds + seconds > options.seconds) return overs;
    overs.push_back(std::move(over));
  }
}

// Full break-in mutes the radio under each mark the operator keys.
void addOverMutes(std::vector<QuietStretch>& stretches, const std::vector<Over>& overs) {
  for (const Over& over : overs) {
    double at = over.atSeconds;
    for (const Element& element : over.elements) {
      if (isMark(element.kind)) stretches.push_back({at, element.seconds, Mute{}});
      at += element.seconds;
    }
  }
}

void printListing(const ContestBand& band, const std::vector<Over>& overs,
                  const std::vector<QuietStretch>& stretches) {
  std::printf("# call pitch_hz snr_db wpm, then each transmission as start-end in seconds\n");
  const auto stations = contestStations();
  for (std::size_t i = 0; i < stations.size(); ++i) {
    std::printf("%s %.0f %.1f %.0f", stations[i].call, contestPitchHz(i), stations[i].snrDb,
                stations[i].wpm);
    for (const Transmission& t : band.transmissions)
      if (t.station == i) std::printf(" %.3f-%.3f", t.startSeconds, t.endSeconds);
    std::printf("\n");
  }
  std::printf("# over at_s seconds wpm text: each over keyed in full break-in\n");
  for (const Over& over : overs) {
    std::printf("# over %.4f %.4f %.0f %s\n", over.atSeconds, keyedSeconds(over.elements), over.wpm,
                over.text.c_str());
  }
  std::printf("# quiet at_s seconds level: each muted stretch, its level in dBFS or silence\n");
  for (const QuietStretch& s : stretches) {
    if (s.mute.noiseDbfs)
      std::printf("# quiet %.4f %.4f %.1f\n", s.atSeconds, s.seconds, *s.mute.noiseDbfs);
    else
      std::printf("# quiet %.4f %.4f silence\n", s.atSeconds, s.seconds);
  }
}

void run(const Options& options) {
  const ContestBand band = contestBand(options.seconds, sampleRate, SampleLayout::Real, 0.0);
  std::vector<QuietStretch> stretches;
  addQuietStretches(stretches, options);
  addRuns(stretches, options);
  const std::vector<Over> overs = keyedOvers(options);
  addOverMutes(stretches, overs);
  std::sort(stretches.begin(), stretches.end(),
            [](const QuietStretch& a, const QuietStretch& b) { return a.atSeconds < b.atSeconds; });
  Mix mix = synthesize(band.setup);
  for (const QuietStretch& s : stretches)
    mix = withMute(std::move(mix), s.atSeconds, s.seconds, s.mute);
  writeWavPcm16(options.file, toPcm16(mix.samples), 1, sampleRate);
  printListing(band, overs, stretches);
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
