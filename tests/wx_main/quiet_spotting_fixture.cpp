#include "quiet_spotting_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <set>
#include <string_view>

#include "running_rigctld.h"
#include "test_signal/keying.h"
#include "test_signal/morse_code.h"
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

// The player and the capture settle in the first seconds, so the first round begins with plain
// words; the last ends with a word that tells the test the band is through.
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
// A channel that has just come through quiet may misread its next word: the words that the test
// reads come after a second of plain band.
constexpr double plainBeforeReadSeconds = 1.0;

// A spot line's frequency has 0.1 kHz steps; the decoder's estimate of a clean tone's pitch is
// good to a few hertz.
constexpr RadioHz telnetTolerance = 100;
constexpr int pitchTolerance = 25;
// A spot's SNR is a mean over the key-down frames its channel has had by the call's second
// sighting, which the capture's timing changes: two plays of the same plain band spot a call up to
// 6 dB apart.
constexpr int snrToleranceDb = 6;
// Audio that plays for under a minute, decoded on a slow machine.
constexpr auto decodeLimit = 150s;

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

QuietBand roundsOfCalls() {
  QuietBand band;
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
      double toAfter;  // to the word after the calls
      double seconds;
    };
    std::vector<Keyed> keyed;
    double lead = 0.0;
    for (const OnAir& station : stations) {
      std::string text(round.before);
      for (int call = 0; call < round.calls; ++call) text += " " + std::string(station.call);
      text += " " + std::string(round.after);
      const auto elements = signal::morseElements(text, timing(station));
      const std::size_t callWord = wordCount(round.before);
      keyed.push_back({text, wordStart(elements, callWord),
                       wordStart(elements, callWord + static_cast<std::size_t>(round.calls)),
                       signal::keyedSeconds(elements)});
      lead = std::max(lead, keyed.back().toCall);
    }
    const double callAt = roundStart + lead;
    band.callSeconds.push_back(callAt);
    double roundEnd = callAt;
    double afterCalls = std::numeric_limits<double>::infinity();
    for (std::size_t s = 0; s < keyed.size(); ++s) {
      const double start = callAt - keyed[s].toCall;
      setup.stations.push_back({.text = keyed[s].text,
                                .wpm = stations[s].wpm,
                                .frequencyHz = static_cast<double>(stations[s].pitchHz),
                                .amplitude = 0.15,
                                .startSeconds = start});
      roundEnd = std::max(roundEnd, start + keyed[s].seconds);
      afterCalls = std::min(afterCalls, start + keyed[s].toAfter);
    }
    if (band.callSeconds.size() == 1) {
      band.openingUntil = callAt - plainBeforeReadSeconds;
      band.quietFrom = roundEnd;
    }
    band.quietUntil = afterCalls - plainBeforeReadSeconds;
    roundStart = roundEnd + roundGapSeconds;
  }
  band.mix = signal::synthesize(setup);
  return band;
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

// The highest SNR that each call was spotted at.
std::map<std::string, int> highestSnrs(const std::vector<Spot>& spots) {
  std::map<std::string, int> highest;
  for (const Spot& s : spots) {
    const int snr = s.snrDb.value();
    int& callHighest = highest.try_emplace(s.call, snr).first->second;
    callHighest = std::max(callHighest, snr);
  }
  return highest;
}

int loudest(const std::map<std::string, int>& snrs) {
  return std::max_element(snrs.begin(), snrs.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->second;
}

}  // namespace

void PrintTo(const QuietCase& quiet, std::ostream* out) { *out << quiet.name; }

std::string quietCaseName(const ::testing::TestParamInfo<QuietCase>& info) {
  return info.param.name;
}

std::optional<SpotRun> QuietSpottingTest::plain;

const SpotRun& QuietSpottingTest::plainRun(const QuietBand& band) {
  if (!plain) {
    plain = spotsOf(band.mix, "plain");
    for (const OnAir& s : stations) {
      EXPECT_TRUE(spottedNear(plain->spots, s))
          << s.call << " was not spotted without the quiet; spots: " << describe(plain->spots)
          << "heard: " << describe(plain->heard);
    }
    reopen();
  }
  return *plain;
}

SpotRun QuietSpottingTest::spotsOf(const signal::Mix& band, const std::string& name) {
  const RunningRigctld rig;
  RunningRigctld::call(rig.settings(), spottingDialHz);
  const OpenWindow& window = *opened;
  AppSettings settings = window->settings;
  settings.radio = rig.settings();
  settings.station.callsign = "DK0KST";  // spot lines need a spotter
  settings.network.telnet = true;
  // A call other than a known one counts from its second sighting on one channel: a one-off
  // misreading is not spotted, but a piece that an operator's repeated transmissions cut the same
  // way each time is.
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
  // Both programs play the plain band; the suite's prefix keeps their pictures apart.
  const std::string suite = ::testing::UnitTest::GetInstance()->current_test_suite()->name();
  saveScreenshot(*window, "quiet_spotting_" + suite.substr(0, suite.find('/')) + "_" + name);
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

TEST_P(QuietSpottingTest, SpotsNoPieceOfACallTheQuietCuts) {
  const QuietBand band = roundsOfCalls();
  const SpotRun& without = plainRun(band);
  const SpotRun with = spotsOf(GetParam().quieted(band), GetParam().name);

  std::set<std::string> spottedWithout;
  for (const Spot& s : without.spots) spottedWithout.insert(s.call);
  std::vector<Spot> strays;
  std::copy_if(with.spots.begin(), with.spots.end(), std::back_inserter(strays),
               [&](const Spot& s) { return !onAir(s.call) && !spottedWithout.contains(s.call); });
  EXPECT_TRUE(strays.empty()) << "spotted, though not on air: " << describe(strays)
                              << "\nheard: " << describe(with.heard)
                              << "\nwithout the quiet spotted: " << describe(without.spots)
                              << "\nand heard: " << describe(without.heard);
  for (const OnAir& s : stations) {
    EXPECT_TRUE(spottedNear(with.spots, s))
        << s.call << " was not spotted; spots: " << describe(with.spots)
        << "\nheard: " << describe(with.heard);
  }

  // Quiet that a channel's floor takes for the band's noise makes its station read too strong;
  // the loudest spot reads as the loudest without the quiet.
  const std::map<std::string, int> snrsWithout = highestSnrs(without.spots);
  const std::map<std::string, int> snrsWith = highestSnrs(with.spots);
  for (const auto& [call, snr] : snrsWith) {
    const auto plain = snrsWithout.find(call);
    if (plain == snrsWithout.end()) continue;
    EXPECT_LE(snr, plain->second + snrToleranceDb)
        << call << " spotted at " << snr << " dB, without the quiet at " << plain->second
        << " dB; spots: " << describe(with.spots);
  }
  if (!snrsWith.empty() && !snrsWithout.empty()) {
    EXPECT_NEAR(loudest(snrsWith), loudest(snrsWithout), snrToleranceDb)
        << "spots: " << describe(with.spots) << "\nwithout the quiet: " << describe(without.spots);
  }
}

}  // namespace kestrune::test
