// Calls as the main window sees them while the radio mutes the receiver for a moment, as it does
// while its operator transmits: the input falls to digital silence or to the sound card's own
// noise far below the band, in the middle of calls. A piece of a call that such a stretch cuts is
// never taken as a call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "receiver/receiver.h"
#include "steady_readings.h"
#include "test_signal/keying.h"
#include "test_signal/morse_code.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

namespace kestrune {
namespace {

using namespace kestrune::test_signal;

struct OnAir {
  std::string call;
  std::string text;
  double wpm;
  double snrDb;  // in 500 Hz
};

// Each station sends its call again and again, as in a contest.
const OnAir stations[] = {
    {"S56PW", "CQ TEST S56PW S56PW TEST CQ TEST S56PW S56PW TEST CQ TEST S56PW S56PW", 26.0, 12.0},
    {"OK9QYG", "TU 5NN OK9QYG OK9QYG TU 5NN OK9QYG OK9QYG TU 5NN OK9QYG OK9QYG", 24.0, 14.0},
    {"9A6SXK", "CQ 9A6SXK 9A6SXK TEST CQ 9A6SXK 9A6SXK TEST CQ 9A6SXK 9A6SXK", 28.0, 10.0},
    {"K2TW", "DE K2TW K2TW 5NN DE K2TW K2TW 5NN DE K2TW K2TW 5NN DE K2TW K2TW", 30.0, 13.0},
};
constexpr double firstStartSeconds = 0.5;
constexpr double startStepSeconds = 0.3;
constexpr double noiseReference = 0.02;

double startSeconds(std::size_t station) {
  return firstStartSeconds + startStepSeconds * static_cast<double>(station);
}

// Where a mute falls: in the middle of a station's call, after `sent` of its text has been keyed.
struct Cut {
  std::size_t station;
  std::string sent;
  double seconds;
};

const Cut cuts[] = {
    {0, "CQ TEST S5", 1.5},
    {1, "TU 5NN OK9QYG OK9Q", 0.5},
    {2, "CQ 9A6SXK 9A6SXK TEST CQ 9A6", 3.0},
    {3, "DE K2TW K2TW 5NN DE K2TW K2TW 5NN DE K2", 1.0},
    {0, "CQ TEST S56PW S56PW TEST CQ TEST S56PW S56PW TEST CQ TEST S56P", 1.5},
};

double cutSeconds(const Cut& cut) {
  const OnAir& station = stations[cut.station];
  return startSeconds(cut.station) + keyedSeconds(morseElements(cut.sent, {.wpm = station.wpm}));
}

struct Layout {
  const char* label;
  SampleLayout samples;
  SteadyInput input;
  double firstPitchHz;
};

const Layout layouts[] = {
    {"audio", SampleLayout::Real, {}, 400.0},
    {"I/Q",
     SampleLayout::Iq,
     {.mode = ReceiverMode::SdrIq, .rate = 96000, .channels = 2, .decodeRange = {-1500, 1500}},
     -1200.0},
};

Mix band(const Layout& layout) {
  MixSetup setup;
  setup.sampleRate = layout.input.rate;
  setup.layout = layout.samples;
  setup.tailSeconds = 3.0;
  for (std::size_t i = 0; i < std::size(stations); ++i) {
    setup.stations.push_back(
        {.text = stations[i].text,
         .wpm = stations[i].wpm,
         .frequencyHz = layout.firstPitchHz + 270.0 * static_cast<double>(i),
         .amplitude = noiseReference * std::pow(10.0, stations[i].snrDb / 20.0),
         .phaseRadians = 0.8 * static_cast<double>(i),
         .startSeconds = startSeconds(i)});
  }
  setup.noise = Noise{0.0, noiseReference};
  setup.seed = 31;
  return synthesize(setup);
}

// The band's power per sample frame, in dB below full scale.
double bandDbfs(const Mix& mix) {
  double power = 0.0;
  for (float v : mix.samples) power += static_cast<double>(v) * v;
  return 10.0 * std::log10(power / static_cast<double>(mix.frames));
}

struct Stretch {
  double atSeconds;
  double seconds;
};

// Mutes across calls, each in the middle of one.
std::vector<Stretch> acrossCalls() {
  std::vector<Stretch> stretches;
  for (const Cut& cut : cuts) stretches.push_back({cutSeconds(cut), cut.seconds});
  return stretches;
}

// The receiver started before the radio: quiet from the start until the middle of a call.
std::vector<Stretch> beforeTheBand() { return {{0.0, cutSeconds({1, "TU 5NN OK9", 0.0})}}; }

struct Placement {
  const char* label;
  std::vector<Stretch> (*stretches)();
};

const Placement placements[] = {{"across calls", acrossCalls}, {"before the band", beforeTheBand}};

// Digital silence, or noise this many dB below the band.
Mix muted(Mix mix, const Placement& placement, const std::optional<double>& below) {
  const double level = bandDbfs(mix);
  std::uint64_t seed = 3;
  for (const Stretch& stretch : placement.stretches()) {
    Mute mute{.noiseDbfs = std::nullopt, .seed = seed++};
    if (below) mute.noiseDbfs = level - *below;
    mix = withMute(std::move(mix), stretch.atSeconds, stretch.seconds, mute);
  }
  return mix;
}

std::string narrow(const std::wstring& text) { return {text.begin(), text.end()}; }

struct Heard {
  std::map<std::string, int> firmCalls;       // the most firm sightings of each call on one channel
  std::map<std::string, std::string> pieces;  // proper pieces of a call that were firm: first seen
};

Heard listen(const Mix& mix, const Layout& layout) {
  Heard heard;
  for (const Reading& reading : readSteadily(toPcm16(mix.samples), layout.input)) {
    for (const Channel& channel : reading.channels) {
      for (const DecodedCall& decoded : channel.decodedCalls) {
        if (decoded.count == 0) continue;
        const std::string call = narrow(decoded.call);
        heard.firmCalls[call] = std::max(heard.firmCalls[call], decoded.count);
        for (const OnAir& station : stations) {
          if (call != station.call && station.call.find(call) != std::string::npos &&
              !heard.pieces.count(call)) {
            std::ostringstream where;
            where << "at " << reading.seconds << " s in \"" << narrow(channel.text) << "\"";
            heard.pieces[call] = where.str();
          }
        }
      }
    }
  }
  return heard;
}

std::string describe(const std::set<std::string>& calls) {
  std::string text;
  for (const std::string& call : calls) text += call + " ";
  return text;
}

TEST(ReceiverQuietStretch, APieceOfACallThatAMuteCutsIsNeverACall) {
  const std::optional<double> quietLevels[] = {std::nullopt, 60.0, 90.0};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.label);
    const Mix clear = band(layout);
    const Heard reference = listen(clear, layout);
    for (const OnAir& station : stations)
      ASSERT_TRUE(reference.firmCalls.count(station.call)) << station.call << " never heard";

    for (const Placement& placement : placements) {
      for (const std::optional<double>& below : quietLevels) {
        SCOPED_TRACE(
            std::string(placement.label) + ", " +
            (below ? "noise " + std::to_string(static_cast<int>(*below)) + " dB below the band"
                   : std::string("digital silence")));
        const Heard heard = listen(muted(clear, placement, below), layout);
        for (const auto& [piece, where] : heard.pieces)
          ADD_FAILURE() << "firm piece " << piece << " " << where;
        // A misreading seen twice passes the Normal level as a call: one the mutes repeat.
        std::set<std::string> unexpected;
        for (const auto& [call, count] : heard.firmCalls) {
          const bool onAir = std::any_of(std::begin(stations), std::end(stations),
                                         [&](const OnAir& s) { return s.call == call; });
          if (!onAir && count >= 2 && !reference.firmCalls.count(call)) unexpected.insert(call);
        }
        EXPECT_TRUE(unexpected.empty())
            << "calls heard twice only with the mutes: " << describe(unexpected);
        // Sightings that no mute touched are still read.
        for (const OnAir& station : stations)
          EXPECT_TRUE(heard.firmCalls.count(station.call)) << station.call << " never heard";
      }
    }
  }
}

}  // namespace
}  // namespace kestrune
