// The main window receiving for real: the desktop's sound from a private PulseAudio daemon while
// paplay plays two CW stations, and the test TCI server, which streams a station whose call comes
// back to it as a spot, or streams and then drops the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "main_window_fixture.h"
#include "sound_window_fixture.h"
#include "tci_frame_builder.h"
#include "tci_test_server.h"
#include "main_logic/commands_table.h"
#include "test_signal/signal_mix.h"

namespace kestrune::test {
namespace {

using namespace std::chrono_literals;
namespace signal = kestrune::test_signal;

// Sample rate in Hz for the silent TCI frame.
constexpr int rate = 48000;
constexpr auto soundLimit = 30s;

using MainWindowOnDesktopSound = SoundWindowTest;

TEST_F(MainWindowOnDesktopSound, CaptureReceivesDecodesAndMeters) {
  const OpenWindow& window = *opened;
  TestProcess player = play(twoStations(server.folder()));

  window.command(CommandId::StartStop);
  // The streamed message is evaluated only when the assertion fails, and then shown holds a box,
  // so shown[0] is never read from an empty list.
  ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].message;
  EXPECT_EQ(window.field(0), "Receiving");
  EXPECT_TRUE(window->stopBitmapShown);
  EXPECT_TRUE(window->toolBar->GetToolState(CommandId::StartStop));
  EXPECT_TRUE(window->GetMenuBar()->IsChecked(CommandId::StartStop));

  // A station counts as heard when some channel lies within 20 Hz of it and has decoded text; for
  // example, a channel at 712 Hz with text counts as heard for 700 Hz.
  const auto heard = [&](int stationHz) {
    return std::any_of(window->channels.begin(), window->channels.end(), [&](const Channel& c) {
      return std::abs(c.frequency - stationHz) <= 20 && !c.text.empty();
    });
  };
  // The peak starts at -60 dBFS, the level the meter returns to once the receiver stops.
  float loudest = -60.0f;
  std::string frequencies;
  ASSERT_TRUE(pumpUntil(
      [&] {
        // The meter is polled and its highest reading kept, because a single poll can miss the
        // peak; the frequency list is rebuilt on every poll, so a failure reports the last set of
        // channels.
        loudest = std::max(loudest, window->meter->level);
        frequencies.clear();
        for (const Channel& c : window->channels) frequencies += std::to_string(c.frequency) + " ";
        // Waiting ends only when both stations are decoded and the meter has peaked above -30
        // dBFS.
        return heard(700) && heard(1100) && loudest > -30.0f;
      },
      soundLimit))
      << "channels at " << frequencies << "Hz, meter at " << loudest << " dBFS";
  EXPECT_NE(window.field(1), emptyDecoderField()) << "the decoder count rose";
  saveScreenshot(*window, "main_window_receiving");
  window.command(CommandId::BandScope);
  pumpEvents();
  saveScreenshot(*window->scopeFrame, "band_scope_receiving");

  // The second StartStop stops the receiver, and every indicator set on start is checked to be
  // back at rest.
  window.command(CommandId::StartStop);
  EXPECT_FALSE(window->receiverActive());
  EXPECT_EQ(window.field(0), "Receiver stopped");
  EXPECT_EQ(window.field(1), emptyDecoderField());
  EXPECT_FALSE(window->stopBitmapShown);
  EXPECT_EQ(window->meter->level, -60.0f);
  EXPECT_FALSE(window->meter->clip);
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST(MainWindowLive, DesktopCaptureWithoutASoundServerIsReportedInABox) {
  const std::filesystem::path missing = std::filesystem::temp_directory_path() / "kestrune-none";
  const char* saved = std::getenv("PULSE_SERVER");
  // The value is copied now because setenv may invalidate the pointer getenv returned.
  const std::string previous = saved != nullptr ? saved : "";
  // PulseAudio clients are pointed at a socket under kestrune-none, where the test expects no
  // server, so starting desktop capture must fail.
  setenv("PULSE_SERVER", ("unix:" + (missing / "native").string()).c_str(), 1);
  const ScopedDataFolder data;
  writeSettings(data, "[Receiver]\nAudioSource=1\nPlaybackId=kestrune_sink\n");
  {
    const OpenWindow window;
    DialogRecorder dialogs;
    window.command(CommandId::StartStop);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "Kestrune");
    EXPECT_FALSE(dialogs.shown[0].message.empty());
    EXPECT_FALSE(window->receiverActive());
    EXPECT_EQ(window.field(0), "Receiver stopped");
  }
  if (saved != nullptr) {
    setenv("PULSE_SERVER", previous.c_str(), 1);
  } else {
    unsetenv("PULSE_SERVER");
  }
}

// Builds a single TCI frame of 4096 constant small values at the given rate. Sending it is what
// lets the receiver leave the connecting state and report running.
std::vector<std::uint8_t> silentAudioFrame(std::uint32_t sampleRate) {
  const std::vector<float> values(4096, 0.001f);
  TciTestFrameHeader header;
  header.sampleRate = sampleRate;
  header.format = 3;
  header.length = static_cast<std::uint32_t>(values.size());
  header.type = 1;
  header.channels = 1;
  return tciTestFrame(header, float32Payload(values));
}

TEST(MainWindowLive, TciConnectsReceivesAndStopsOnceWhenTheServerDrops) {
  TciTestServer server;
  // Canned replies to the dial and mode queries, giving a dial of 7,025,000 Hz in CW.
  server.replyTo("VFO:0,0;", {"VFO:0,0,7025000;"});
  server.replyTo("MODULATION:0;", {"MODULATION:0,cw;"});
  const ScopedDataFolder data;
  writeSettings(data, "[Receiver]\nMode=3\n[TCI]\nHost=127.0.0.1\nPort=" +
                          std::to_string(server.port()) + "\nAFSampleRate=48000\n");
  const OpenWindow window;
  DialogRecorder dialogs;

  window.command(CommandId::StartStop);
  // The connecting text and the stop icon appear at once, before the server has answered anything.
  EXPECT_EQ(window.field(0), wxString::FromUTF8("Connecting to TCI…"));
  EXPECT_TRUE(window->stopBitmapShown) << "the stop icon shows at once";
  EXPECT_FALSE(window->readDialButton->IsEnabled());

  // Audio is sent only after the receiver has asked for it with AUDIO_START.
  ASSERT_TRUE(pumpUntil([&] {
    const auto texts = server.received();
    return std::find(texts.begin(), texts.end(), "AUDIO_START:0;") != texts.end();
  }));
  server.sendBinary(silentAudioFrame(rate));
  ASSERT_TRUE(pumpUntil([&] { return window->running(); }));
  EXPECT_EQ(window.field(0), "Receiving");
  EXPECT_EQ(window.field(2), "TCI AF");
  EXPECT_TRUE(window->readDialButton->IsEnabled());

  // After the line drops, exactly one box must appear; the 500 ms wait checks that no second one
  // follows.
  server.dropConnection();
  ASSERT_TRUE(pumpUntil([&] { return !dialogs.shown.empty(); }));
  EXPECT_FALSE(window->receiverActive());
  EXPECT_EQ(window.field(0), "Receiver stopped");
  EXPECT_FALSE(pumpUntil([&] { return dialogs.shown.size() > 1; }, 500ms))
      << "a second box: " << dialogs.shown.back().message;
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].title, "TCI receiver");
  EXPECT_FALSE(dialogs.shown[0].message.empty());
}

// The receiver's own TCI connection carries the spots (the default): a call decoded from the
// transceiver's audio comes back to it as a spot at its radio frequency.
TEST(MainWindowLive, AcceptedCallsAreSpottedOverTheReceiversTciConnection) {
  // The audio is sent at 12 kHz in frames of at most 4096 values.
  constexpr int tciRate = 12000;
  constexpr double pitchHz = 700.0;
  constexpr std::size_t valuesPerMessage = 4096;
  signal::MixSetup setup;
  setup.sampleRate = tciRate;
  // Silence after the keying lets the decoder close the last word.
  setup.tailSeconds = 2.5;
  // One station at a 700 Hz pitch and 28 wpm, keyed 0.3 s into the mix.
  setup.stations = {{.text = "CQ DE Q1AB Q1AB K",
                     .wpm = 28.0,
                     .frequencyHz = pitchHz,
                     .amplitude = 0.03,
                     .startSeconds = 0.3}};
  setup.noise = signal::Noise{.snrDb = 22.0, .referenceAmplitude = 0.03};
  // The fixed seed makes the noise, and so the whole mix, the same on every run.
  setup.seed = 7;
  const signal::Mix mix = signal::synthesize(setup);

  TciTestServer server;
  server.replyTo("VFO:0,0;", {"VFO:0,0,7025000;"});
  server.replyTo("MODULATION:0;", {"MODULATION:0,cw;"});
  const ScopedDataFolder data;
  writeSettings(data,
                "[Receiver]\nMode=3\n[TCI]\nHost=127.0.0.1\nPort=" + std::to_string(server.port()) +
                    "\nAFSampleRate=" + std::to_string(tciRate) + "\n");
  const OpenWindow window;
  DialogRecorder dialogs;
  // The settings are changed on a copy and then applied to the window as a whole.
  AppSettings settings = window->settings;
  settings.network.tciSpots = true;
  // This asserts that tciSpotUseReceiver is on by default, so spots go over the receiver's own
  // connection.
  ASSERT_TRUE(settings.network.tciSpotUseReceiver) << "the default";
  // A known call is accepted at its first sighting.
  const std::filesystem::path calls = data.path() / "calls.txt";
  std::ofstream(calls) << "Q1AB\n";
  settings.calls.masterFile = calls.wstring();
  window->apply(settings);

  window.command(CommandId::StartStop);
  ASSERT_TRUE(pumpUntil([&] {
    const auto texts = server.received();
    return std::find(texts.begin(), texts.end(), "AUDIO_START:0;") != texts.end();
  }));
  // One message at a time, the next once the receiver has analysed the one before, so that the
  // connection's quarter-second buffer never overflows.
  const std::span<const float> samples(mix.samples);
  // Each pass sends min(4096, remaining) values; 30,000 values, for example, go out as seven full
  // frames and then 1,328.
  for (std::size_t sent = 0; sent < samples.size();) {
    const std::size_t count = std::min(valuesPerMessage, samples.size() - sent);
    TciTestFrameHeader header;
    header.sampleRate = tciRate;
    header.length = static_cast<std::uint32_t>(count);
    server.sendBinary(tciTestFrame(header, float32Payload(samples.subspan(sent, count))));
    sent += count;
    ASSERT_TRUE(pumpUntil([&] {
      if (!window->running()) return false;
      const auto fft = static_cast<std::size_t>(window->receiver.fftSize);
      const auto hop = static_cast<std::size_t>(window->receiver.hop);
      // No waterfall column is due until fft values have arrived, and after that one more per hop.
      // Were fft 2048 and hop 512, 4096 values would need (4096 - 2048) / 512 + 1 = 5 appended
      // columns before the next frame is sent.
      return sent < fft || window->display.appended() >= (sent - fft) / hop + 1;
    })) << "at value "
        << sent << ": " << (dialogs.shown.empty() ? "" : dialogs.shown[0].message);
  }

  // Group 1 captures the spot's frequency in Hz.
  const std::regex spot(R"(SPOT:Q1AB,CW,([0-9]+),.*;)");
  std::smatch found;
  std::string spotText;
  // Every received text is scanned on each poll, and the last matching spot is kept.
  ASSERT_TRUE(pumpUntil([&] {
    for (const std::string& text : server.received()) {
      if (std::regex_match(text, spot)) spotText = text;
    }
    return !spotText.empty();
  })) << window->channels.size()
      << " channels";
  ASSERT_TRUE(std::regex_match(spotText, found, spot));
  // The spot lies within 25 Hz of the origin plus the pitch; for example, an origin of 7,025,000
  // Hz expects about 7,025,700.
  EXPECT_NEAR(std::stoll(found[1].str()), window->rfOrigin() + static_cast<RadioHz>(pitchHz), 25)
      << spotText;
  // No separate spot client may exist, because the spots went over the receiver's connection.
  EXPECT_EQ(window->tciSpotClient, nullptr) << "no second connection";
  EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].message;
}

}  // namespace
}  // namespace kestrune::test
