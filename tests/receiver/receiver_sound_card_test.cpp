// The receiver on a real PortAudio input: the ALSA "pulse" device recording the monitor of a
// private PulseAudio null sink into which paplay plays generated Morse.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "pulse_audio_server.h"
#include "receiver/audio_inputs.h"
#include "receiver/receiver.h"
#include "test_signal/wav_writer.h"
#include "two_stations.h"

namespace {

// How often the tests poll, like the main loop's tick, and how long the input may take to come.
constexpr auto tick = std::chrono::milliseconds(5);
constexpr auto inputLimit = std::chrono::seconds(10);
constexpr int rate = 48000;

class SoundCard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::optional<std::string> problem = server.start())
      GTEST_SKIP() << "No PulseAudio daemon for the sound-card tests: " << *problem;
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
    const auto deadline = std::chrono::steady_clock::now() + inputLimit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (receiver.poll()) return true;
      std::this_thread::sleep_for(tick);
    }
    return false;
  }

  PulseAudioServer server;
  Receiver receiver;
};

// The bin of the loudest byte of each waterfall row of the last poll.
std::vector<int> rowPeaks(const Receiver& receiver) {
  std::vector<int> peaks;
  const auto count = static_cast<std::size_t>(receiver.waterfallBins.binCount);
  for (std::size_t start = 0; start + count <= receiver.waterfallRows.size(); start += count) {
    const auto row = receiver.waterfallRows.begin() + static_cast<std::ptrdiff_t>(start);
    const auto loudest = std::max_element(row, row + static_cast<std::ptrdiff_t>(count));
    if (*loudest > 0) peaks.push_back(receiver.waterfallBins.firstBin + static_cast<int>(loudest - row));
  }
  return peaks;
}

TEST_F(SoundCard, PortAudioListsThePulseInput) {
  const std::vector<AudioInput> inputs = audioInputs();
  const auto pulse = std::find_if(inputs.begin(), inputs.end(),
                                  [](const AudioInput& input) { return input.deviceName == "ALSA: pulse"; });
  ASSERT_NE(pulse, inputs.end());
  EXPECT_GE(pulse->maxInputChannels, 2);
}

TEST_F(SoundCard, PlayedMorseReachesTheWaterfallAndTheChannelList) {
  const std::filesystem::path wav = server.folder() / "two_stations.wav";
  kestrune::test_signal::writeWavPcm16(wav, twoStationSignal(rate, 0.3), 1, rate);
  startReceiver();
  ASSERT_TRUE(pollUntilInput());

  const pid_t player = server.play(wav);
  ASSERT_GT(player, 0);
  const int firstBin = static_cast<int>(firstStationHz / receiver.waterfallBins.binHz + 0.5);
  const int secondBin = static_cast<int>(secondStationHz / receiver.waterfallBins.binHz + 0.5);
  int atFirst = 0;
  int atSecond = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  bool played = false;
  while (!played && std::chrono::steady_clock::now() < deadline) {
    played = PulseAudioServer::ended(player);
    while (receiver.poll()) {
      for (const int bin : rowPeaks(receiver)) {
        if (std::abs(bin - firstBin) <= 1) ++atFirst;
        if (std::abs(bin - secondBin) <= 1) ++atSecond;
      }
    }
    std::this_thread::sleep_for(tick);
  }
  ASSERT_TRUE(played) << "paplay did not finish";
  // Each station keys down for well over a second: a hundred rows and more.
  EXPECT_GT(atFirst, 50);
  EXPECT_GT(atSecond, 50);

  const std::vector<Channel> channels = receiver.channels();
  const auto heard = [&](const std::wstring& call) {
    return std::any_of(channels.begin(), channels.end(), [&](const Channel& channel) {
      return std::any_of(channel.decodedCalls.begin(), channel.decodedCalls.end(),
                         [&](const DecodedCall& decoded) { return decoded.call == call && decoded.count > 0; });
    });
  };
  EXPECT_TRUE(heard(L"Q1AB"));
  EXPECT_TRUE(heard(L"Q2CD"));
}

TEST_F(SoundCard, ALostServerGivesTheErrorTextAndNoHang) {
  startReceiver();
  ASSERT_TRUE(pollUntilInput());
  server.kill();
  std::string failure;
  const auto deadline = std::chrono::steady_clock::now() + inputLimit;
  while (failure.empty() && std::chrono::steady_clock::now() < deadline) {
    try {
      receiver.poll();
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
    std::this_thread::sleep_for(tick);
  }
  EXPECT_EQ(failure, "Unanticipated host error");
  EXPECT_TRUE(receiver.stream);  // the main loop decides; it stops the receiver
  receiver.stop();
  EXPECT_FALSE(receiver.stream);
}

TEST_F(SoundCard, AnInputOverflowIsNotFatal) {
  startReceiver();
  ASSERT_TRUE(pollUntilInput());
  // Far longer than the input buffer holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_NO_THROW(pollUntilInput());
  EXPECT_TRUE(pollUntilInput());
}

}  // namespace
