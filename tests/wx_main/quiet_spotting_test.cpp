// A radio mutes its receive audio while its operator transmits: the band drops to digital silence
// (a radio's USB sound device) or to the sound card's own faint noise, in the middle of calls.
// Four stations send their calls in rounds into a private PulseAudio sink, the dial comes from
// rigctld's dummy rig, and the spots are read on the telnet cluster port: the band with quiet
// stretches spots no call that is neither on air nor spotted from the same band without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "running_rigctld.h"
#include "sound_window_fixture.h"
#include "test_signal/keying.h"
#include "test_signal/morse_code.h"
#include "test_signal/signal_mix.h"
#include "window_test_support.h"
#include "main_logic/commands_table.h"

namespace kestrune::test {
namespace {

using namespace std::chrono_literals;
namespace signal = kestrune::test_signal;

// Calls of several shapes, each at its own pitch and speed.
struct OnAir {
  const char* call;
  int pitchHz;
  double wpm;
};
constexpr OnAir stations[] = {
    {"S56PW", 600, 28.0}, {"OK9QYG", 900, 31.0}, {"9A6SXK", 1200, 26.0}, {"K2TW", 1500, 30.0}};

// Every station sends its call between the words of each round: twice in the first, once in the
// others. A round's first call starts at the same moment at every station, so that one stretch
// there cuts every station's call. The player and the capture settle in the first seconds, so the
// first round begins with plain words; the last ends with a word that tells the test the band is
// through.
struct Round {
  std::string_view before;
  int calls;
  std::string_view after;
};
constexpr std::string_view endWord = "TU";
constexpr Round rounds[] = {{"VVV VVV DE", 2, "K"}, {"DE", 1, "K"}, {"DE", 1, "K"},
                            {"DE", 1, "K"},         {"DE", 1, "K"}, {"DE", 1, endWord}};
constexpr double firstRoundSeconds = 0.5;
constexpr double roundGapSeconds = 1.0;

// A quiet stretch in the first call of a round, `intoCall` of the shortest call's length after its
// start. The window spots at Normal validation, where a call other than a known one counts from
// its second sighting on one channel: a one-off misreading is not spotted, but a piece that an
// operator's repeated transmissions cut the same way each time is. So the stretches come in pairs
// that cut the calls at the same point, and a last one ends the band. Round 0 has none: every
// station's first two calls are whole, whatever the stretches do later.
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

// A spot line's frequency has 0.1 kHz steps; the decoder's estimate of a clean tone's pitch is
// good to a few hertz.
constexpr RadioHz telnetTolerance = 100;
constexpr int pitchTolerance = 25;
// Audio that plays for under a minute, decoded on a slow machine.
constexpr auto decodeLimit = 150s;

struct Band {
  signal::Mix mix;
  std::vector<double> callSeconds;  // where each round's first call starts
  double shortestCall = 0.0;        // seconds
};

signal::KeyingTiming timing(const OnAir& station) { return {.wpm = station.wpm}; }

// Seconds from the first mark of `elements` to the first mark of its word `word`.
double wordStart(const std::vector<signal::Element>& elements, std::size_t word) {
  double seconds = 0.0;
  std::size_t words = 0;
  for (const signal::Element& element : elements) {
    if (words == word) break;
    seconds += element.seconds;
    if (element.kind == signal::ElementKind::WordGap) ++words;
  }
  return seconds;
}

std::size_t wordCount(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1;
}

Band roundsOfCalls() {
  Band band;
  signal::MixSetup setup;
  setup.sampleRate = SoundWindowTest::rate;
  setup.tailSeconds = 1.5;
  setup.noise = signal::Noise{.snrDb = 25.0, .referenceAmplitude = 0.15};
  setup.seed = 23;
  std::vector<double> calls;
  for (const OnAir& station : stations)
    calls.push_back(signal::keyedSeconds(signal::morseElements(station.call, timing(station))));
  band.shortestCall = *std::min_element(calls.begin(), calls.end());
  double roundStart = firstRoundSeconds;
  for (const Round& round : rounds) {
    struct Keyed {
      std::string text;
      double toCall;
      double seconds;
    };
    std::vector<Keyed> keyed;
    double lead = 0.0;
    for (const OnAir& station : stations) {
      std::string text(round.before);
      for (int call = 0; call < round.calls; ++call) text += " " + std::string(station.call);
      text += " " + std::string(round.after);
      const auto elements = signal::morseElements(text, timing(station));
      keyed.push_back(
          {text, wordStart(elements, wordCount(round.before)), signal::keyedSeconds(elements)});
      lead = std::max(lead, keyed.back().toCall);
    }
    const double callAt = roundStart + lead;
    band.callSeconds.push_back(callAt);
    double roundEnd = callAt;
    for (std::size_t s = 0; s < keyed.size(); ++s) {
      const double start = callAt - keyed[s].toCall;
      setup.stations.push_back({.text = keyed[s].text,
                                .wpm = stations[s].wpm,
                                .frequencyHz = static_cast<double>(stations[s].pitchHz),
                                .amplitude = 0.15,
                                .startSeconds = start});
      roundEnd = std::max(roundEnd, start + keyed[s].seconds);
    }
    roundStart = roundEnd + roundGapSeconds;
  }
  band.mix = signal::synthesize(setup);
  return band;
}

enum class Quiet { DigitalSilence, FaintNoise };

struct QuietCase {
  const char* name;
  Quiet quiet;
};

void PrintTo(const QuietCase& quiet, std::ostream* out) { *out << quiet.name; }

// The band with its stretches put in; the latest first, so that each goes where the band without
// them has it.
signal::Mix withStretches(const Band& band, Quiet quiet) {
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

bool onAir(const std::string& call) {
  return std::any_of(std::begin(stations), std::end(stations),
                     [&](const OnAir& s) { return call == s.call; });
}

bool spottedNear(const std::vector<Spot>& spots, const OnAir& station) {
  return std::any_of(spots.begin(), spots.end(), [&](const Spot& s) {
    return s.call == station.call &&
           std::llabs(s.hz - spottingFrequency(station.pitchHz)) <= telnetTolerance;
  });
}

// What one band played into a fresh window gave.
struct SpotRun {
  std::vector<Spot> spots;
  std::map<std::string, int> heard;  // calls decoded, counted as noteHeardCalls counts
};

class QuietSpottingTest : public SoundWindowTest, public ::testing::WithParamInterface<QuietCase> {
 protected:
  static void TearDownTestSuite() { plain.reset(); }

  // The spots of the band without stretches, which is the same for every case: the suite plays it
  // once, and the case that plays it goes on in a fresh window.
  const SpotRun& plainRun(const Band& band) {
    if (!plain) {
      plain = spotsOf(band.mix, "plain");
      for (const OnAir& s : stations) {
        EXPECT_TRUE(spottedNear(plain->spots, s))
            << s.call
            << " was not spotted without quiet stretches; spots: " << describe(plain->spots)
            << "heard: " << describe(plain->heard);
      }
      reopen();
    }
    return *plain;
  }

  // Plays `band` into the window and returns once every station's last word has been decoded.
  SpotRun spotsOf(const signal::Mix& band, const std::string& name) {
    const RunningRigctld rig;
    RunningRigctld::call(rig.settings(), spottingDialHz);
    const OpenWindow& window = *opened;
    AppSettings settings = window->settings;
    settings.radio = rig.settings();
    settings.station.callsign = "DK0KST";  // spot lines need a spotter
    settings.network.telnet = true;
    settings.calls.validation = ValidationLevel::Normal;
    applyOnFreeTelnetPort(*window, settings);
    TelnetLogger logger(window->settings.network.port, window->settings.station, "W9LOG");

    // Calls decoded before the dial is known would be spotted without a frequency.
    window.command(CommandId::StartStop);
    EXPECT_TRUE(window->running()) << (dialogs.shown.empty() ? "" : dialogs.shown[0].message);
    EXPECT_TRUE(pumpUntil([&] { return window->dialHz == spottingDialHz; }, 60s))
        << "dial " << window->dialHz << " Hz";
    TestProcess player = play(writeRecording(band, server.folder() / (name + ".wav")));

    SpotRun run;
    std::string telnetText;
    const std::wstring end(endWord.begin(), endWord.end());
    const auto through = [&](const OnAir& station) {
      return std::any_of(window->channels.begin(), window->channels.end(), [&](const Channel& c) {
        return std::abs(c.frequency - station.pitchHz) <= pitchTolerance &&
               c.text.find(end) != std::wstring::npos;
      });
    };
    const bool complete = pumpUntil(
        [&] {
          noteHeardCalls(window->channels, run.heard);
          telnetText += logger.unasked();
          readTelnetSpots(telnetText, run.spots);
          return std::all_of(std::begin(stations), std::end(stations), through);
        },
        decodeLimit);
    saveScreenshot(*window, "quiet_spotting_" + name);
    EXPECT_TRUE(complete) << name << ": not every station's last word was decoded; heard: "
                          << describe(run.heard);
    // Everything sent so far arrives before the answer to a later line, which ends at the prompt
    // with its last line end taken off.
    telnetText += logger.ask("") + "\r\n";
    readTelnetSpots(telnetText, run.spots);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].message;
    window.command(CommandId::StartStop);
    return run;
  }

  static std::optional<SpotRun> plain;
};

std::optional<SpotRun> QuietSpottingTest::plain;

TEST_P(QuietSpottingTest, SpotsNoPieceOfACallTheStretchesCut) {
  const Band band = roundsOfCalls();
  const SpotRun& without = plainRun(band);
  const SpotRun with = spotsOf(withStretches(band, GetParam().quiet), GetParam().name);

  std::set<std::string> spottedWithout;
  for (const Spot& s : without.spots) spottedWithout.insert(s.call);
  std::vector<Spot> strays;
  std::copy_if(with.spots.begin(), with.spots.end(), std::back_inserter(strays),
               [&](const Spot& s) { return !onAir(s.call) && !spottedWithout.contains(s.call); });
  EXPECT_TRUE(strays.empty()) << "spotted, though not on air: " << describe(strays)
                              << "\nheard: " << describe(with.heard)
                              << "\nwithout the stretches spotted: " << describe(without.spots)
                              << "\nand heard: " << describe(without.heard);
  for (const OnAir& s : stations) {
    EXPECT_TRUE(spottedNear(with.spots, s))
        << s.call << " was not spotted; spots: " << describe(with.spots);
  }
}

INSTANTIATE_TEST_SUITE_P(Stretches, QuietSpottingTest,
                         ::testing::Values(QuietCase{"digital_silence", Quiet::DigitalSilence},
                                           QuietCase{"faint_noise", Quiet::FaintNoise}),
                         [](const ::testing::TestParamInfo<QuietCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kestrune::test
