/*
 * Tests capture of a single application's audio against the sound server that SoundServerTest
 * runs. Two copies of one player, at different executable paths, play distinct tones on the same
 * sink. Each test starts its players with server.play and waits with playing() until every process
 * owns a stream. It then opens a capture and measures the result with recordSound and toneShare
 * from the shared support. The checks cover the application listing, isolation from the other
 * player, reads without allocation and the exact failure texts.
 */
#include "allocation_counter.h"
#include "capture_test_support.h"
#include "desktop_audio/desktop_audio.h"
#include "sound_server_fixture.h"

#include <gmock/gmock.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace kestrune {
namespace {

// At 48000 Hz this is 70 cycles of 700 Hz and 130 of 1300 Hz, so the Goertzel measure never sees a
// partial period.
constexpr std::size_t measuredFrames = 4800;  // 100 ms: whole periods of 700 and 1300 Hz
constexpr double firstHz = 700.0;
constexpr double secondHz = 1300.0;
// The allocation-free loop is bounded by time, not by a count, and sleeps readInterval after each
// empty read.
constexpr auto readLimit = std::chrono::seconds(10);
constexpr auto readInterval = std::chrono::milliseconds(1);

// Two different executables (copies of one player) play 700 Hz and 1300 Hz on the same sink.
class ApplicationCapture : public SoundServerTest {
 protected:
  // The copies and tones are made in the server's folder before any test body runs. The copy names
  // are the display names that the listing expects.
  void SetUp() override {
    SoundServerTest::SetUp();
    firstPlayer = server.playerCopy("first-paplay");
    secondPlayer = server.playerCopy("second-paplay");
    firstTone = writeTone(server.folder(), firstHz);
    secondTone = writeTone(server.folder(), secondHz);
  }

  std::wstring wide(const std::filesystem::path& path) const { return path.wstring(); }

  std::filesystem::path firstPlayer;
  std::filesystem::path secondPlayer;
  std::filesystem::path firstTone;
  std::filesystem::path secondTone;
};

TEST_F(ApplicationCapture, CapturesOnlyTheChosenApplication) {
  TestProcess first = server.play(firstPlayer, stereoSink.name, firstTone);
  TestProcess second = server.play(secondPlayer, stereoSink.name, secondTone);
  // ASSERT ends the test if either process has no stream within the bound, since every later check
  // needs both playing.
  ASSERT_TRUE(playing({first.pid(), second.pid()}));
  EXPECT_TRUE(applicationAudioAvailable());
  // The list has one entry per playing executable, pairing its full path with its file name.
  EXPECT_THAT(applicationAudioSources(),
              ::testing::ElementsAre(PlaybackDevice{wide(firstPlayer), L"first-paplay"},
                                     PlaybackDevice{wide(secondPlayer), L"second-paplay"}));

  // The sink carries both tones ...
  const auto desktop = openDesktopAudio(L"kestrune_stereo", testRate, 1);
  const auto mixed = recordSound(*desktop, 1, measuredFrames);
  ASSERT_EQ(mixed.size(), measuredFrames);
  // Two equal tones in the mix give each about 0.25 of the mean square, against 0.5 for a pure
  // tone, so 0.1 is a loose floor.
  EXPECT_GT(toneShare(mixed, firstHz), 0.1);
  EXPECT_GT(toneShare(mixed, secondHz), 0.1);

  // ... the application's capture only the first, in mono and in stereo.
  for (const int channels : {1, 2}) {
    SCOPED_TRACE(std::to_string(channels) + " channel(s)");
    const auto capture = openApplicationAudio(wide(firstPlayer), testRate, channels);
    const auto sound = recordSound(*capture, channels, measuredFrames);
    // recordSound returns interleaved samples, so the count is frames times channels, for example
    // 9600 in stereo.
    ASSERT_EQ(sound.size(), measuredFrames * static_cast<std::size_t>(channels));
    for (int channel = 0; channel < channels; ++channel) {
      const auto samples = channelOf(sound, channels, channel);
      EXPECT_GT(toneShare(samples, firstHz), 0.4);
      // The second player must be absent from this capture, not just quieter, hence a bound of
      // 1e-4.
      EXPECT_LT(toneShare(samples, secondHz), 1e-4);
    }
  }
}

TEST_F(ApplicationCapture, ReadsWithoutAllocating) {
  TestProcess first = server.play(firstPlayer, stereoSink.name, firstTone);
  ASSERT_TRUE(playing({first.pid()}));
  const auto capture = openApplicationAudio(wide(firstPlayer), testRate, 1);
  // A full recording first proves the stream is flowing before the counted stretch begins.
  ASSERT_EQ(recordSound(*capture, 1, measuredFrames).size(), measuredFrames);
  std::vector<std::int16_t> block(512);
  std::uint64_t delivered = 0;
  // Fragments come 10 ms or more apart and a read never waits for one, so the stretch is bounded
  // by a clock: any number of reads may pass between two fragments.
  const auto deadline = std::chrono::steady_clock::now() + readLimit;
  // Only allocations between here and stopCountingAllocations count, so the block and the deadline
  // are made beforehand.
  startCountingAllocations();
  while (delivered < measuredFrames && std::chrono::steady_clock::now() < deadline) {
    // The second argument is a frame limit; with one channel, frames and samples match.
    const std::uint64_t got = capture->read(block.data(), block.size());
    delivered += got;
    if (got == 0) std::this_thread::sleep_for(readInterval);
  }
  EXPECT_EQ(stopCountingAllocations(), 0u);
  // A slow stream shows up as too few frames here rather than as a hang.
  EXPECT_GE(delivered, measuredFrames);
}

TEST_F(ApplicationCapture, TwoInstancesAreListedOnceAndRefused) {
  TestProcess one = server.play(firstPlayer, stereoSink.name, firstTone);
  // One executable path runs twice, once per sink: it is listed once, but opening it cannot pick
  // between the two.
  TestProcess other = server.play(firstPlayer, monoSink.name, firstTone);
  ASSERT_TRUE(playing({one.pid(), other.pid()}));
  EXPECT_THAT(applicationAudioSources(),
              ::testing::ElementsAre(PlaybackDevice{wide(firstPlayer), L"first-paplay"}));
  EXPECT_EQ(failureOf([&] { openApplicationAudio(wide(firstPlayer), testRate, 1); }),
            "More than one instance of the selected application is running.");
}

TEST_F(ApplicationCapture, AnApplicationThatPlaysNothingIsRefused) {
  TestProcess first = server.play(firstPlayer, stereoSink.name, firstTone);
  ASSERT_TRUE(playing({first.pid()}));
  // The second copy was never started, so it owns no stream.
  EXPECT_EQ(failureOf([&] { openApplicationAudio(wide(secondPlayer), testRate, 1); }),
            "Play sound in the selected playback application before starting capture.");
}

TEST_F(ApplicationCapture, AClosedApplicationFailsTheNextRead) {
  TestProcess first = server.play(firstPlayer, stereoSink.name, firstTone);
  ASSERT_TRUE(playing({first.pid()}));
  const auto capture = openApplicationAudio(wide(firstPlayer), testRate, 1);
  ASSERT_EQ(recordSound(*capture, 1, measuredFrames).size(), measuredFrames);
  // The capture was live just before the kill, so the very next read must throw the closing text.
  first.kill();
  std::vector<std::int16_t> block(512);
  EXPECT_EQ(failureOf([&] { capture->read(block.data(), block.size()); }),
            "The selected playback application closed. Restart it and start capture again.");
}

}  // namespace
}  // namespace kestrune
