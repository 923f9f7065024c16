// The program's receiver on the sound server: what copies of paplay play on a null sink shows in
// the waterfall at its own bin, from the whole sink or from the one application chosen.
#include "capture_test_support.h"
#include "polled_rows.h"
#include "receiver/receiver.h"
#include "sound_server_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Tones on the centres of two waterfall bins: the receiver's FFT has 4096 points at 48 kHz.
constexpr double binHz = testRate / 4096.0;
constexpr double firstHz = 60 * binHz;
constexpr double secondHz = 111 * binHz;
// The tones are played at 0.3 of full scale; 30 dB less keeps their bins below the waterfall's
// top level, so that each stands as one peak.
constexpr int inputGainDb = -30;
// A tone that is heard stands within this many levels of the row's loudest (of 255 over 65 dB:
// about 25 dB); one that is not heard stands at least as far below.
constexpr int margin = 100;
constexpr std::size_t measuredRows = 40;
constexpr auto soundLimit = 10s;
constexpr int channelSlots = 32;

using ReceiverPlayback = SoundServerTest;

// `count` rows with sound, from the first one whose whole FFT window had sound; fewer when the
// sound does not come in time.
std::vector<WaterfallRow> soundRows(Receiver& receiver, std::size_t count) {
  const auto warmUp = static_cast<std::size_t>(receiver.fftSize / receiver.hop);
  std::size_t skipped = 0;
  std::vector<WaterfallRow> sound;
  pollRows(
      receiver,
      [&](const std::vector<WaterfallRow>& rows) {
        for (const WaterfallRow& row : rows) {
          if (!row.loudestBin() || sound.size() == count) continue;
          if (skipped < warmUp) {
            ++skipped;
          } else {
            sound.push_back(row);
          }
        }
        return sound.size() == count;
      },
      soundLimit);
  return sound;
}

TEST_F(ReceiverPlayback, ShowsTheChosenSourcesTonesAtTheirBins) {
  const auto firstPlayer = server.playerCopy("first-paplay");
  const auto secondPlayer = server.playerCopy("second-paplay");
  TestProcess first = server.play(firstPlayer, stereoSink.name, writeTone(server.folder(), firstHz));
  TestProcess second =
      server.play(secondPlayer, stereoSink.name, writeTone(server.folder(), secondHz));
  ASSERT_TRUE(playing({first.pid(), second.pid()}));

  struct Case {
    const char* label;
    AudioSource source;
    std::wstring sourceId;
    std::vector<double> heard;
    std::vector<double> unheard;
  };
  const Case cases[] = {
      {"desktop", AudioSource::DesktopPlayback, L"kestrune_stereo", {firstHz, secondHz}, {}},
      {"first application", AudioSource::ApplicationPlayback, firstPlayer.wstring(), {firstHz},
       {secondHz}},
      {"second application", AudioSource::ApplicationPlayback, secondPlayer.wstring(), {secondHz},
       {firstHz}},
  };
  Receiver receiver;
  receiver.setInputGainDb(inputGainDb);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    receiver.start(-1, ReceiverMode::Audio, std::nullopt, channelSlots, c.source, c.sourceId, testRate,
                   nullptr);
    ASSERT_TRUE(receiver.capture);
    const std::vector<WaterfallRow> rows = soundRows(receiver, measuredRows);
    ASSERT_EQ(rows.size(), measuredRows);
    for (const WaterfallRow& row : rows) {
      const int loudest = *row.loudestBin();
      const int top = row.level(loudest);
      ASSERT_TRUE(std::any_of(c.heard.begin(), c.heard.end(),
                              [&](double hz) { return binOf(row.bins, hz) == loudest; }))
          << "the loudest bin is " << loudest;
      for (const double hz : c.heard) ASSERT_GT(row.level(binOf(row.bins, hz)) + margin, top);
      for (const double hz : c.unheard) ASSERT_LE(row.level(binOf(row.bins, hz)) + margin, top);
    }
    receiver.stop();
  }
}

}  // namespace
