// The desktop-playback receiver keeps pace with the sound it records. Polled at the main loop's
// pace beside a busy process, what it has taken in stays within one fragment of the time that
// passed, whether the server converts the sink's format for it (44.1 kHz stereo) or not (48 kHz
// mono). A receiver that takes in less than the server sends falls behind by a little every
// second, and the server drops the sound once its queue is full.
#include "capture_test_support.h"
#include "pulse_daemon.h"
#include "receiver/receiver.h"
#include "system_inputs/system_inputs.h"
#include "test_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto tick = 15ms;  // the main loop's
constexpr auto measured = 20s;
// The lag is taken at its smallest over a window early in the run and one at its end: the
// smallest of some 250 polls leaves out the moments when a loaded machine kept the test or the
// server waiting, and what is left is what the receiver failed to take in.
constexpr auto settle = 2s;
constexpr auto window = 4s;
constexpr double playedSeconds = 25.0;  // outlasts the start-up and the measured run
constexpr double toneHz = 700.0;
constexpr int fragmentsPerSecond = 50;  // the capture's fragment: 20 ms
// Most of what the receiver took in is the tone: the run measures the recording, not the silence
// a capture fills in for a stream that sends nothing.
constexpr double soundShare = 0.5;

const NullSink cdSink{
    .name = "kestrune_cd", .description = "Kestrune CD Format", .channels = 2, .rate = 44100};
const NullSink plainSink{
    .name = "kestrune_plain", .description = "Kestrune 48 kHz Mono", .channels = 1, .rate = 48000};

// What a receiver's capture delivered: all frames, and those of reads that held sound.
struct Intake {
  std::uint64_t frames = 0;
  std::uint64_t soundFrames = 0;
};

class CountedCapture final : public DesktopAudioCapture {
 public:
  CountedCapture(std::unique_ptr<DesktopAudioCapture> source, Intake& intake)
      : source(std::move(source)), intake(intake) {}

  std::uint64_t read(std::int16_t* samples, std::uint64_t count) override {
    const std::uint64_t delivered = source->read(samples, count);
    intake.frames += delivered;
    if (std::any_of(samples, samples + delivered, [](std::int16_t s) { return s != 0; })) {
      intake.soundFrames += delivered;
    }
    return delivered;
  }

 private:
  std::unique_ptr<DesktopAudioCapture> source;
  Intake& intake;
};

// One sink recorded by its own receiver, and its smallest lag in each window, in frames.
struct Recording {
  const NullSink* sink = nullptr;
  Intake intake;
  std::unique_ptr<Receiver> receiver;
  std::int64_t earlyLag = std::numeric_limits<std::int64_t>::max();
  std::int64_t lateLag = std::numeric_limits<std::int64_t>::max();
};

TEST(ReceiverRealTime, KeepsPaceWithTheSinkItRecords) {
  PulseDaemon server({cdSink, plainSink});
  const std::optional<std::string> failure = server.start();
  ASSERT_FALSE(failure) << *failure;
  const auto tone = writeTone(server.folder(), toneHz, playedSeconds);
  const auto player = server.playerCopy("tone-paplay");
  TestProcess cdPlayback = server.play(player, cdSink.name, tone);
  TestProcess plainPlayback = server.play(player, plainSink.name, tone);
  ASSERT_TRUE(playing({cdPlayback.pid(), plainPlayback.pid()}));
  TestProcess busy({"sh", "-c", "while :; do :; done"}, server.folder() / "busy.log");

  std::vector<Recording> recordings(2);
  recordings[0].sink = &cdSink;
  recordings[1].sink = &plainSink;
  for (Recording& recording : recordings) {
    ReceiverInputs inputs = systemReceiverInputs();
    inputs.openDesktopAudio = [open = inputs.openDesktopAudio, &intake = recording.intake](
                                  const std::wstring& sourceId, int rate, int channels) {
      return std::make_unique<CountedCapture>(open(sourceId, rate, channels), intake);
    };
    recording.receiver = std::make_unique<Receiver>(std::move(inputs));
    const std::string& name = recording.sink->name;
    recording.receiver->start(-1, ReceiverMode::Audio, std::nullopt, 32,
                              AudioSource::DesktopPlayback, std::wstring(name.begin(), name.end()),
                              testRate, nullptr);
  }

  const auto start = Clock::now();
  auto next = start;
  for (auto now = start; now - start < measured; now = Clock::now()) {
    for (Recording& recording : recordings) {
      recording.receiver->poll();
      const auto elapsed = Clock::now() - start;
      const auto due = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() *
                       testRate / std::chrono::nanoseconds(1s).count();
      const std::int64_t lag = due - static_cast<std::int64_t>(recording.intake.frames);
      if (elapsed >= settle && elapsed < settle + window) {
        recording.earlyLag = std::min(recording.earlyLag, lag);
      } else if (elapsed >= measured - window) {
        recording.lateLag = std::min(recording.lateLag, lag);
      }
    }
    // A timer that fell behind does not fire twice to catch up.
    next = std::max(next + tick, Clock::now());
    std::this_thread::sleep_until(next);
  }

  for (const Recording& recording : recordings) {
    SCOPED_TRACE(recording.sink->description);
    ASSERT_NE(recording.earlyLag, std::numeric_limits<std::int64_t>::max());
    ASSERT_NE(recording.lateLag, std::numeric_limits<std::int64_t>::max());
    EXPECT_LE(recording.lateLag - recording.earlyLag, testRate / fragmentsPerSecond)
        << "lag early " << recording.earlyLag << " frames, late " << recording.lateLag;
    EXPECT_GE(static_cast<double>(recording.intake.soundFrames),
              soundShare * static_cast<double>(recording.intake.frames));
  }
}

}  // namespace
}  // namespace kestrune
