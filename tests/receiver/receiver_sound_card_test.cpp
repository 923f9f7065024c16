// The receiver on a real PortAudio input: the ALSA "pulse" device recording the monitor of a
// private PulseAudio null sink into which paplay plays generated Morse.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "polled_rows.h"
#include "pulse_daemon.h"
#include "receiver/audio_inputs.h"
#include "receiver/receiver.h"
#include "test_signal/wav_writer.h"
#include "two_stations.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

constexpr int rate = 48000;
// How long the input may take to come, and the Morse to be played and decoded: generous, as the
// cases wait for what they need and end as soon as it has come.
constexpr auto inputLimit = 10s;
constexpr auto playLimit = 90s;

// The only sink, so its monitor is the server's default source, which the ALSA device records.
const NullSink nullSink{
    .name = "kestrune_null", .description = "Kestrune Null Test", .channels = 1, .rate = rate};

// How often a case that leaves the input unread looks whether it has filled.
constexpr auto fillCheck = 20ms;

// Leaves `input` unread until what it holds stops growing: its buffer is full, and what comes
// from now on is lost. False when it does not fill within the input limit.
bool inputFills(SoundCardStream& input) {
  const auto deadline = std::chrono::steady_clock::now() + inputLimit;
  std::int64_t held = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::int64_t frames = input.framesAvailable();
    if (frames > 0 && frames == held) return true;
    held = frames;
    std::this_thread::sleep_for(fillCheck);
  }
  return false;
}

class SoundCard : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> failure = server.start();
    ASSERT_FALSE(failure) << *failure;
  }

  // The PortAudio device that records through PulseAudio.
  int pulseDevice() {
    for (const AudioInput& input : audioInputs()) {
      if (input.deviceName == "ALSA: pulse") return input.index;
    }
    ADD_FAILURE() << "PortAudio lists no ALSA pulse input";
    return -1;
  }

  void startReceiver() {
    receiver.start(pulseDevice(), ReceiverMode::Audio, {{200, 1500}}, 32,
                   AudioSource::RecordingDevice, L"", rate, nullptr);
    ASSERT_TRUE(receiver.stream);
  }

  // Polls until a block comes; false when none comes in time.
  bool pollUntilInput() {
    return pollRows(
        receiver, [](const std::vector<WaterfallRow>&) { return true; }, inputLimit);
  }

  PulseDaemon server{{nullSink}};
  Receiver receiver;
};

TEST_F(SoundCard, PortAudioListsThePulseInput) {
  const std::vector<AudioInput> inputs = audioInputs();
  const auto pulse = std::find_if(inputs.begin(), inputs.end(), [](const AudioInput& input) {
    return input.deviceName == "ALSA: pulse";
  });
  ASSERT_NE(pulse, inputs.end());
  EXPECT_GE(pulse->maxInputChannels, 2);
}

TEST_F(SoundCard, PlayedMorseReachesTheWaterfallAndTheChannelList) {
  const std::filesystem::path wav = server.folder() / "two_stations.wav";
  kestrune::test_signal::writeWavPcm16(wav, twoStationSignal(rate, 0.3), 1, rate);
  startReceiver();
  ASSERT_TRUE(pollUntilInput());

  TestProcess player = server.play("paplay", nullSink.name, wav);
  const int firstBin = binOf(receiver.waterfallBins, firstStationHz);
  const int secondBin = binOf(receiver.waterfallBins, secondStationHz);
  int atFirst = 0;
  int atSecond = 0;
  const auto count = [&](const std::vector<WaterfallRow>& rows) {
    for (const WaterfallRow& row : rows) {
      const std::optional<int> bin = row.loudestBin();
      if (!bin) continue;
      if (std::abs(*bin - firstBin) <= 1) ++atFirst;
      if (std::abs(*bin - secondBin) <= 1) ++atSecond;
    }
  };
  const auto heard = [&](const std::wstring& call) {
    const std::vector<Channel> channels = receiver.channels();
    return std::any_of(channels.begin(), channels.end(), [&](const Channel& channel) {
      return std::any_of(
          channel.decodedCalls.begin(), channel.decodedCalls.end(),
          [&](const DecodedCall& decoded) { return decoded.call == call && decoded.count > 0; });
    });
  };
  // On a loaded machine the last of the audio, and its decoding, can come well after the player
  // has gone: wait for the calls themselves, not for the player alone.
  pollRows(
      receiver,
      [&](const std::vector<WaterfallRow>& rows) {
        count(rows);
        return player.ended() && heard(L"Q1AB") && heard(L"Q2CD");
      },
      playLimit);
  EXPECT_TRUE(player.ended()) << "paplay did not finish";
  // Each station keys down for well over a second: a hundred rows and more.
  EXPECT_GT(atFirst, 50);
  EXPECT_GT(atSecond, 50);
  EXPECT_TRUE(heard(L"Q1AB"));
  EXPECT_TRUE(heard(L"Q2CD"));
}

TEST_F(SoundCard, ALostServerGivesTheErrorTextAndNoHang) {
  startReceiver();
  ASSERT_TRUE(pollUntilInput());
  server.kill();
  std::string failure;
  try {
    pollRows(
        receiver, [](const std::vector<WaterfallRow>&) { return false; }, inputLimit);
  } catch (const std::runtime_error& error) {
    failure = error.what();
  }
  EXPECT_EQ(failure, "Unanticipated host error");
  EXPECT_TRUE(receiver.stream);  // the main loop decides; it stops the receiver
  receiver.stop();
  EXPECT_FALSE(receiver.stream);
}

TEST_F(SoundCard, AnInputOverflowIsNotFatal) {
  startReceiver();
  ASSERT_TRUE(pollUntilInput());
  ASSERT_TRUE(inputFills(*receiver.stream)) << "the input never filled";
  EXPECT_NO_THROW(pollUntilInput());
  EXPECT_TRUE(pollUntilInput());
}

}  // namespace
}  // namespace kestrune
