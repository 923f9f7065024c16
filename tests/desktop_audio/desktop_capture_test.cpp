#include "capture_test_support.h"
#include "desktop_audio/desktop_audio.h"
#include "sound_server_fixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace kestrune {
namespace {

constexpr std::size_t measuredFrames = 4800;  // 100 ms: whole periods of 700 and 1300 Hz
constexpr double toneHz = 700.0;
constexpr double otherHz = 1300.0;

using DesktopCapture = SoundServerTest;

TEST_F(DesktopCapture, ListsTheSinksWithTheirDescriptions) {
  EXPECT_THAT(desktopAudioOutputs(),
              ::testing::ElementsAre(PlaybackDevice{L"kestrune_stereo", L"Kestrune Stereo Test"},
                                     PlaybackDevice{L"kestrune_mono", L"Kestrune Mono Test"}));
}

TEST_F(DesktopCapture, DeliversTheTonePlayedOnTheSink) {
  struct Case {
    std::wstring endpoint;
    std::string sink;
    int channels;
  };
  const Case cases[] = {
      {L"kestrune_stereo", stereoSink.name, 1},
      {L"", stereoSink.name, 1},  // the default sink
      {L"kestrune_mono", monoSink.name, 1},
  };
  const auto tone = writeTone(server.folder(), toneHz);
  const auto player = server.playerCopy("tone-paplay");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sink + " with " + std::to_string(c.channels) + " channel(s)");
    TestProcess playback = server.play(player, c.sink, tone);
    ASSERT_TRUE(playing({playback.pid()}));
    const auto capture = openDesktopAudio(c.endpoint, testRate, c.channels);
    const auto sound = recordSound(*capture, c.channels, measuredFrames);
    ASSERT_EQ(sound.size(), measuredFrames * static_cast<std::size_t>(c.channels));
    for (int channel = 0; channel < c.channels; ++channel) {
      const auto samples = channelOf(sound, c.channels, channel);
      EXPECT_GT(toneShare(samples, toneHz), 0.4);
      EXPECT_LT(toneShare(samples, otherHz), 0.01);
    }
  }
}

TEST_F(DesktopCapture, KeepsLeftAndRightApartForIq) {
  const auto tones = writeStereoTone(server.folder(), toneHz, otherHz);
  TestProcess playback = server.play(server.playerCopy("iq-paplay"), stereoSink.name, tones);
  ASSERT_TRUE(playing({playback.pid()}));
  const auto capture = openDesktopAudio(L"kestrune_stereo", testRate, 2);
  const auto sound = recordSound(*capture, 2, measuredFrames);
  ASSERT_EQ(sound.size(), 2 * measuredFrames);
  const auto left = channelOf(sound, 2, 0);
  const auto right = channelOf(sound, 2, 1);
  EXPECT_GT(toneShare(left, toneHz), 0.4);
  EXPECT_LT(toneShare(left, otherHz), 0.01);
  EXPECT_GT(toneShare(right, otherHz), 0.4);
  EXPECT_LT(toneShare(right, toneHz), 0.01);
}

// A tone playing on the stereo sink throughout, and a mono capture of it that hears it already.
class CapturedTone : public SoundServerTest {
 protected:
  void SetUp() override {
    SoundServerTest::SetUp();
    if (HasFatalFailure()) return;
    playback.emplace(server.play(server.playerCopy("tone-paplay"), stereoSink.name,
                                 writeTone(server.folder(), toneHz)));
    ASSERT_TRUE(playing({playback->pid()}));
    capture = openDesktopAudio(L"kestrune_stereo", testRate, 1);
    ASSERT_EQ(recordSound(*capture, 1, measuredFrames).size(), measuredFrames);
  }

  std::optional<TestProcess> playback;
  std::unique_ptr<DesktopAudioCapture> capture;
};

TEST_F(CapturedTone, ASuspendedSinkIsFilledWithSilence) {
  ASSERT_TRUE(server.suspend(stereoSink.name, true));
  // The sink carried a tone, so silence can only be the capture's own filling of the gap.
  std::vector<std::int16_t> block(512, 1);
  std::uint64_t silent = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (silent < testRate / 10 && std::chrono::steady_clock::now() < deadline) {
    const std::uint64_t got = capture->read(block.data(), block.size());
    const bool zeros = std::all_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got),
                                   [](std::int16_t s) { return s == 0; });
    silent = zeros ? silent + got : 0;
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(silent, static_cast<std::uint64_t>(testRate / 10));
}

TEST_F(CapturedTone, ALateServerLeavesNoSilenceInTheSound) {
  // The tone plays throughout, so a read of nothing but zeros is silence the capture made up.
  std::vector<std::int16_t> block(512);
  std::uint64_t madeUp = 0;
  const auto poll = [&] {
    const std::uint64_t got = capture->read(block.data(), block.size());
    constexpr std::uint64_t surelyNotTheTone = 16;
    if (got >= surelyNotTheTone &&
        std::all_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got),
                    [](std::int16_t s) { return s == 0; })) {
      madeUp += got;
    }
    return got;
  };
  // The server falls behind by more than its monitor's usual fragments, polled at the
  // receiver's pace; then it catches up and sends what it owes.
  ASSERT_TRUE(server.stall(true));
  const auto stalledUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < stalledUntil) {
    poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  ASSERT_TRUE(server.stall(false));
  std::uint64_t after = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (after < static_cast<std::uint64_t>(testRate / 2) &&
         std::chrono::steady_clock::now() < deadline) {
    const std::uint64_t got = poll();
    after += got;
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GE(after, static_cast<std::uint64_t>(testRate / 2));
  EXPECT_EQ(madeUp, 0u);
}

TEST_F(DesktopCapture, RefusesStereoFromAMonoSinkAndUnknownSinks) {
  try {
    openDesktopAudio(L"kestrune_mono", testRate, 2);
    FAIL() << "a mono sink opened for I/Q";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(),
                 "SDR I/Q (IF) loopback requires a stereo playback device carrying I and Q.");
  }
  constexpr const char* noSuchSink =
      "The selected playback device is unavailable (PulseAudio error 5: No such entity).";
  const struct {
    std::wstring endpoint;
    const char* text;
  } unknown[] = {
      {L"kestrune_missing", noSuchSink},
      // A name cut short at its NUL would name another sink.
      {std::wstring(L"kestrune_stereo\0x", 17), noSuchSink},
      {std::wstring(1, wchar_t(0xD800)), noSuchSink},
      // The server takes no such name at all.
      {L"kestrune_st\u00E9reo",
       "The selected playback device is unavailable (PulseAudio error 3: Invalid argument)."},
  };
  for (const auto& c : unknown) {
    try {
      openDesktopAudio(c.endpoint, testRate, 1);
      ADD_FAILURE() << "an unknown sink opened";
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), c.text);
    }
  }
}

TEST_F(DesktopCapture, AStoppedServerFailsTheNextReads) {
  const auto capture = openDesktopAudio(L"kestrune_stereo", testRate, 1);
  server.kill();
  std::vector<std::int16_t> block(512);
  // Fragments that arrived before the server ended may still be delivered first, and the loss
  // shows only once the connection's end has been read: a clock bounds the reads, not a count.
  const auto readUntilFailure = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (capture->read(block.data(), block.size()) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  };
  try {
    readUntilFailure();
    FAIL() << "reads went on without a server";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(),
                 "The desktop audio stream became unavailable (PulseAudio error 11: Connection "
                 "terminated).");
  }
}

}  // namespace
}  // namespace kestrune
