// Decoded calls leave the program as spots, end to end: three stations played into a private
// PulseAudio sink are captured from the desktop, the dial comes from rigctld's dummy rig, and the
// accepted calls reach a logger on the telnet cluster port and the test TCI server at their radio
// frequencies. A real click on the waterfall then shows the station's transcript.
#include <gtest/gtest.h>

#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "running_rigctld.h"
#include "sound_window_fixture.h"
#include "tci_test_server.h"
#include "test_process.h"
#include "test_signal/signal_mix.h"
#include "window_test_support.h"
#include "main_logic/channel_merge.h"
#include "main_logic/commands_table.h"

namespace kestrune::test {
namespace {

using namespace std::chrono_literals;
namespace signal = kestrune::test_signal;

// The stations on air. The known call is sent once, then a long tail of plain text, so that its
// signal is still being decoded when the test clicks it.
struct OnAir {
  const char* call;
  int pitchHz;
  int sightings;
};
constexpr OnAir knownStation{"DL1KNW", 700, 1};
constexpr OnAir twiceStation{"K2TWO", 1100, 2};
constexpr OnAir onceStation{"G3ONE", 1500, 1};
constexpr OnAir stations[] = {knownStation, twiceStation, onceStation};

RadioHz radioFrequency(const OnAir& station) { return spottingFrequency(station.pitchHz); }

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A spot line's frequency has 0.1 kHz steps; TCI and the header carry hertz. The decoder's
// estimate of a clean tone's pitch is good to a few hertz.
constexpr RadioHz telnetTolerance = 100;
constexpr RadioHz hertzTolerance = 25;
// Audio that plays for about half a minute, decoded on a slow machine.
constexpr auto decodeLimit = 120s;

std::filesystem::path threeStationRecording(const std::filesystem::path& folder) {
  // The player and the capture settle in the first seconds; on a busy machine the sound may break
  // up there, so no call is sent early.
  const std::string leadIn = "VVV VVV ";
  // Plain words that hold no call, so that the traces stay on the waterfall a while.
  const auto words = [](int count) {
    std::string text;
    for (int word = 0; word < count; ++word) text += " TEST";
    return text;
  };
  signal::MixSetup setup;
  setup.sampleRate = SoundWindowTest::rate;
  setup.tailSeconds = 1.0;
  setup.stations = {
      {.text = leadIn + "CQ DE " + knownStation.call + " K" + words(16),
       .wpm = 28.0,
       .frequencyHz = knownStation.pitchHz,
       .amplitude = 0.2,
       .startSeconds = 0.5},
      {.text = leadIn + "DE " + twiceStation.call + " " + twiceStation.call + " K" + words(5),
       .wpm = 30.0,
       .frequencyHz = twiceStation.pitchHz,
       .amplitude = 0.2,
       .startSeconds = 0.7},
      {.text = leadIn + "QRL DE " + onceStation.call + " K" + words(5),
       .wpm = 26.0,
       .frequencyHz = onceStation.pitchHz,
       .amplitude = 0.2,
       .startSeconds = 0.9}};
  setup.noise = signal::Noise{.snrDb = 25.0, .referenceAmplitude = 0.2};
  setup.seed = 11;
  return SoundWindowTest::writeRecording(setup, folder / "three_stations.wav");
}

// A Super Check Partial list with the known station among other calls.
std::filesystem::path superCheckPartial(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / "MASTER.SCP";
  std::ofstream(path) << "# test list\nDL1ABC\n" << knownStation.call << "\nW1AW\nK1ABC\n";
  return path;
}

// "SPOT:DL1KNW,CW,7025100,..." commands.
std::vector<Spot> tciSpots(const std::vector<std::string>& texts) {
  static const std::regex command(R"(SPOT:([^,]*),CW,([0-9]+),.*)");
  std::vector<Spot> spots;
  for (const std::string& text : texts) {
    std::smatch match;
    if (std::regex_match(text, match, command)) {
      spots.push_back({match[1].str(), std::stoll(match[2].str())});
    }
  }
  return spots;
}

bool spottedNear(const std::vector<Spot>& spots, const OnAir& station, RadioHz tolerance) {
  return std::any_of(spots.begin(), spots.end(), [&](const Spot& s) {
    return s.call == station.call && std::llabs(s.hz - radioFrequency(station)) <= tolerance;
  });
}

// xdotool on the private display: the pointer moves there (and clicks, when `then` says so).
TestProcess movePointer(int x, int y, const std::string& then, const std::filesystem::path& logs) {
  std::vector<std::string> arguments{"xdotool", "mousemove", "--sync", std::to_string(x),
                                     std::to_string(y)};
  if (!then.empty()) arguments.insert(arguments.end(), {then, "1"});
  return TestProcess(arguments, logs / "xdotool.log");
}

wxColour colourAt(wxTextCtrl& text, long position) {
  wxTextAttr style;
  EXPECT_TRUE(text.GetStyle(position, style));
  return style.GetTextColour();
}

struct LevelCase {
  const char* name;
  ValidationLevel level;
  std::set<std::string> accepted;
};

void PrintTo(const LevelCase& level, std::ostream* out) { *out << level.name; }

class SpottingTest : public SoundWindowTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(SpottingTest, AcceptedCallsAreSpottedOnTelnetAndTciAndTheClickedTraceShowsItsTranscript) {
  const LevelCase& level = GetParam();
  const RunningRigctld rig;
  RunningRigctld::call(rig.settings(), spottingDialHz);
  TciTestServer transceiver;
  const OpenWindow& window = *opened;
  AppSettings settings = window->settings;
  settings.radio = rig.settings();
  settings.station.callsign = "DK0KST";  // spot lines need a spotter
  settings.network.telnet = true;
  settings.network.tciSpots = true;
  settings.network.tciSpotUseReceiver = false;
  settings.network.tciSpotEndpoint = TciEndpoint{"127.0.0.1", transceiver.port()};
  settings.calls.validation = level.level;
  settings.calls.masterFile = superCheckPartial(server.folder()).wstring();
  applyOnFreeTelnetPort(*window, settings);
  ASSERT_TRUE(window->knownCalls.contains(knownStation.call));
  TelnetLogger logger(window->settings.network.port, window->settings.station, "W9LOG");

  // Calls decoded before the dial is known or the TCI server is ready would be spotted without a
  // frequency; the recording starts once both are there.
  window.command(CommandId::StartStop);
  ASSERT_TRUE(window->running()) << (dialogs.shown.empty() ? "" : dialogs.shown[0].message);
  ASSERT_TRUE(pumpUntil(
      [&] {
        return window->dialHz == spottingDialHz && window->tciSpotClient != nullptr &&
               window->tciSpotClient->ready();
      },
      60s))
      << "dial " << window->dialHz << " Hz";
  TestProcess player = play(threeStationRecording(server.folder()));

  // Every station's calls, as often as they were sent, and every accepted spot; channels come and
  // go, so the largest count seen on any channel is kept.
  std::map<std::string, int> heard;
  std::string telnetText;
  std::vector<Spot> telnet;
  const auto allHeardAndSpotted = [&] {
    noteHeardCalls(window->channels, heard);
    telnetText += logger.unasked();
    readTelnetSpots(telnetText, telnet);
    const std::vector<Spot> tci = tciSpots(transceiver.received());
    return std::all_of(std::begin(stations), std::end(stations),
                       [&](const OnAir& s) { return heard[s.call] >= s.sightings; }) &&
           std::all_of(level.accepted.begin(), level.accepted.end(), [&](const std::string& c) {
             const OnAir& s = *std::find_if(std::begin(stations), std::end(stations),
                                            [&](const OnAir& o) { return c == o.call; });
             return spottedNear(telnet, s, telnetTolerance) && spottedNear(tci, s, hertzTolerance);
           });
  };
  const bool complete = pumpUntil(allHeardAndSpotted, decodeLimit);
  saveScreenshot(*window, std::string("spotting_") + level.name);
  ASSERT_TRUE(complete) << "heard: " << describe(heard) << "telnet: " << describe(telnet)
                        << "TCI: " << describe(tciSpots(transceiver.received()));
  for (const OnAir& s : stations) {
    EXPECT_EQ(heard[s.call], s.sightings) << s.call << " was decoded another number of times";
  }

  // The click: on the history, at the row of the known station's signal.
  const auto knownChannel = [&]() -> const Channel* {
    for (const Channel& c : window->channels) {
      if (c.acceptedCall == wide(knownStation.call) &&
          (c.state == KL_STATE_DECODING || c.state == KL_STATE_LOCKED_DECODING)) {
        return &c;
      }
    }
    return nullptr;
  };
  ASSERT_TRUE(pumpUntil([&] { return knownChannel() != nullptr; }, decodeLimit));
  EXPECT_EQ(knownChannel()->color, knownCallColor);
  const BandmapLayout& layout = window->layout;
  const wxPoint click = window->canvas->ClientToScreen(wxPoint(
      (layout.historyLeft + layout.historyRight) / 2, layout.view.yAt(knownChannel()->frequency)));
  TestProcess pointer = movePointer(click.x, click.y, "click", server.folder());
  const std::string header =
      "Frequency: ([0-9]+\\.[0-9]{3}) kHz  \\|  CALL: " + std::string(knownStation.call) +
      "  \\|  Speed: ([0-9]+) WPM  \\|  Status: Decoding";
  std::smatch shown;
  std::string headerText;
  ASSERT_TRUE(pumpUntil(
      [&] {
        headerText = window->transcriptHeader->GetLabel().utf8_string();
        return pointer.ended() && window->selected && window->selectionLive &&
               std::regex_match(headerText, shown, std::regex(header));
      },
      30s))
      << headerText;
  EXPECT_LE(
      std::llabs(std::llround(std::stod(shown[1].str()) * 1000.0) - radioFrequency(knownStation)),
      hertzTolerance);
  EXPECT_NEAR(std::stoi(shown[2].str()), 28, 3);

  wxTextCtrl& text = *window->transcriptText;
  const std::wstring transcript = text.GetValue().ToStdWstring();
  const std::size_t call = transcript.find(wide(knownStation.call));
  ASSERT_NE(call, std::wstring::npos) << text.GetValue();
  EXPECT_EQ(colourAt(text, static_cast<long>(call) + 1), wxColour(0x13, 0x60, 0x5B));
  const std::size_t plain = transcript.find(L"TEST");
  if (plain != std::wstring::npos) {
    EXPECT_NE(colourAt(text, static_cast<long>(plain) + 1), wxColour(0x13, 0x60, 0x5B));
  }
  saveScreenshot(*window, std::string("spotting_transcript_") + level.name);

  // Everything sent so far arrives before the answer to a later line; what arrived must be
  // exactly the accepted calls, each near its station's radio frequency. The answer ends at the
  // prompt, with its last line end taken off.
  telnetText += logger.unasked();
  telnetText += logger.ask("") + "\r\n";
  readTelnetSpots(telnetText, telnet);
  const std::vector<Spot> tci = tciSpots(transceiver.received());
  for (const auto& [link, spots, tolerance] :
       {std::tuple{"telnet", telnet, telnetTolerance}, std::tuple{"TCI", tci, hertzTolerance}}) {
    for (const Spot& s : spots) {
      EXPECT_TRUE(level.accepted.contains(s.call)) << link << " spotted " << s.call;
      const auto station = std::find_if(std::begin(stations), std::end(stations),
                                        [&](const OnAir& o) { return s.call == o.call; });
      if (station != std::end(stations)) {
        EXPECT_LE(std::llabs(s.hz - radioFrequency(*station)), tolerance)
            << link << " spotted " << s.call << " at " << s.hz << " Hz";
      }
    }
  }
  EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].message;
  window.command(CommandId::StartStop);
  // Off the next window's canvas, where it would raise a tooltip over the screenshots.
  TestProcess away = movePointer(0, 0, "", server.folder());
  EXPECT_TRUE(pumpUntil([&] { return away.ended(); }));
}

// At Normal a known call counts from its first sighting and any other from its second; at
// Aggressive another call needs three sightings.
INSTANTIATE_TEST_SUITE_P(
    ValidationLevels, SpottingTest,
    ::testing::Values(LevelCase{"normal", ValidationLevel::Normal, {"DL1KNW", "K2TWO"}},
                      LevelCase{"aggressive", ValidationLevel::Aggressive, {"DL1KNW"}}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrune::test
