#include "capture_test_support.h"
#include "desktop_audio/desktop_audio.h"
#include "sound_server_fixture.h"

#include <gmock/gmock.h>

#include <stdexcept>

namespace {

constexpr std::size_t measuredFrames = 4800;  // 100 ms: whole periods of 700 and 1300 Hz
constexpr double toneHz = 700.0;
constexpr double otherHz = 1300.0;

using DesktopCapture = SoundServerTest;

TEST_F(DesktopCapture, ListsTheSinksWithTheirDescriptions) {
  EXPECT_THAT(desktopAudioOutputs(),
              ::testing::ElementsAre(PlaybackDevice{L"kestrune_stereo", L"Kestrune Stereo Test"},
                                     PlaybackDevice{L"kestrune_mono", L"Kestrune Mono Test"}));
  EXPECT_TRUE(desktopAudioAvailable());
}

TEST_F(DesktopCapture, DeliversTheTonePlayedOnTheSink) {
  struct Case {
    std::wstring endpoint;
    std::string sink;
    int channels;
  };
  const Case cases[] = {
      {L"kestrune_stereo", stereoSink.name, 1},
      {L"kestrune_stereo", stereoSink.name, 2},
      {L"", stereoSink.name, 1},  // the default sink
      {L"kestrune_mono", monoSink.name, 1},
  };
  const auto tone = writeTone(server.folder(), toneHz);
  const auto player = playerCopy(server.folder(), "tone-paplay");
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

TEST_F(DesktopCapture, RefusesStereoFromAMonoSinkAndUnknownSinks) {
  try {
    openDesktopAudio(L"kestrune_mono", testRate, 2);
    FAIL() << "a mono sink opened for I/Q";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(),
                 "SDR I/Q (IF) loopback requires a stereo playback device carrying I and Q.");
  }
  try {
    openDesktopAudio(L"kestrune_missing", testRate, 1);
    FAIL() << "a missing sink opened";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(),
                 "The selected playback device is unavailable (PulseAudio error 5: No such "
                 "entity).");
  }
}

TEST_F(DesktopCapture, AStoppedServerFailsTheNextReads) {
  const auto capture = openDesktopAudio(L"kestrune_stereo", testRate, 1);
  server.kill();
  std::vector<std::int16_t> block(512);
  // Fragments that arrived before the server ended may still be delivered first.
  const auto readUntilFailure = [&] {
    for (int attempt = 0; attempt < 1000; ++attempt) capture->read(block.data(), block.size());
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
