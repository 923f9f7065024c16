// The program's receiver on the sound server: what copies of paplay play on a null sink shows in
// the waterfall at its own bin, from the whole sink or from the one application chosen.
#include "capture_test_support.h"
#include "polled_rows.h"
#include "recorded_capture.h"
#include "receiver/receiver.h"
#include "system_inputs/system_inputs.h"
#include "sound_server_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

namespace kestrune {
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
// Under load a starved player, or a server late with its data, leaves breaks in the sound, and a
// row whose window holds one shows a tone smeared over its neighbours, or misses a tone. Any sum
// of the two tones, at whatever levels and phases, obeys x[n] = a x[n-1] - b x[n-2] + a x[n-3] -
// x[n-4] with a = 2 (cos w1 + cos w2) and b = 2 + 4 cos w1 cos w2: 16-bit rounding leaves under 16
// units of difference, a tone at 0.3 of full scale that stops, starts or jumps leaves thousands.
constexpr double breakDifference = 200.0;
// A tone that plays throughout a window holds a quarter of its power beside the other tone, half
// alone; a player that paused for the whole window leaves its tone none.
constexpr double playingShare = 0.1;

using ReceiverPlayback = SoundServerTest;

PlaybackCaptureOpener recording(PlaybackCaptureOpener open, std::vector<std::int16_t>& frames) {
  return [open = std::move(open), &frames](const std::wstring& sourceId, int rate, int channels) {
    return std::make_unique<RecordedCapture>(open(sourceId, rate, channels), frames);
  };
}

// Whether every tone of `heard` plays throughout `sound`, without a break.
bool playsThrough(std::span<const std::int16_t> sound, const std::vector<double>& heard) {
  const double cosFirst = std::cos(2.0 * std::numbers::pi * firstHz / testRate);
  const double cosSecond = std::cos(2.0 * std::numbers::pi * secondHz / testRate);
  const double a = 2.0 * (cosFirst + cosSecond);
  const double b = 2.0 + 4.0 * cosFirst * cosSecond;
  for (std::size_t n = 4; n < sound.size(); ++n) {
    const double difference =
        sound[n] - a * sound[n - 1] + b * sound[n - 2] - a * sound[n - 3] + sound[n - 4];
    if (std::abs(difference) > breakDifference) return false;
  }
  return std::all_of(heard.begin(), heard.end(),
                     [&](double hz) { return toneShare(sound, hz) >= playingShare; });
}

// `count` rows whose whole FFT window held the `heard` tones playing unbroken, as `delivered`
// (what the receiver's capture delivered since it started) shows; fewer when they do not come in
// time. Row k of a capture analyses frames k x hop to k x hop + fftSize.
std::vector<WaterfallRow> soundRows(Receiver& receiver, const std::vector<std::int16_t>& delivered,
                                    const std::vector<double>& heard, std::size_t count) {
  const auto hop = static_cast<std::size_t>(receiver.hop);
  const auto window = static_cast<std::size_t>(receiver.fftSize);
  std::size_t produced = 0;
  std::vector<WaterfallRow> sound;
  pollRows(
      receiver,
      [&](const std::vector<WaterfallRow>& rows) {
        for (const WaterfallRow& row : rows) {
          const std::size_t first = produced * hop;
          ++produced;
          if (first + window > delivered.size()) {
            ADD_FAILURE() << "row " << produced << " analysed frames that were not delivered";
            return true;
          }
          const std::span<const std::int16_t> analysed(delivered.data() + first, window);
          if (sound.size() < count && playsThrough(analysed, heard)) sound.push_back(row);
        }
        return sound.size() == count;
      },
      soundLimit);
  return sound;
}

TEST_F(ReceiverPlayback, ShowsTheChosenSourcesTonesAtTheirBins) {
  const auto firstPlayer = server.playerCopy("first-paplay");
  const auto secondPlayer = server.playerCopy("second-paplay");
  TestProcess first =
      server.play(firstPlayer, stereoSink.name, writeTone(server.folder(), firstHz));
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
      {"first application",
       AudioSource::ApplicationPlayback,
       firstPlayer.wstring(),
       {firstHz},
       {secondHz}},
      {"second application",
       AudioSource::ApplicationPlayback,
       secondPlayer.wstring(),
       {secondHz},
       {firstHz}},
  };
  std::vector<std::int16_t> delivered;
  ReceiverInputs inputs = systemReceiverInputs();
  inputs.openDesktopAudio = recording(inputs.openDesktopAudio, delivered);
  inputs.openApplicationAudio = recording(inputs.openApplicationAudio, delivered);
  Receiver receiver(std::move(inputs));
  receiver.setInputGainDb(inputGainDb);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    delivered.clear();
    receiver.start(-1, ReceiverMode::Audio, std::nullopt, channelSlots, c.source, c.sourceId,
                   testRate, nullptr);
    ASSERT_TRUE(receiver.capture);
    const std::vector<WaterfallRow> rows = soundRows(receiver, delivered, c.heard, measuredRows);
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
}  // namespace kestrune
