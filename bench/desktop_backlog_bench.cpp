// Whether the desktop-playback receiver keeps up with real time: a private PulseAudio daemon plays
// a band of Morse stations on a null sink in a loop, a receiver records the sink's monitor and is
// polled every 15 ms as the main loop polls it, beside busy processes. Every ten seconds it prints
// how far what the receiver consumed lags behind the time that passed, and how much the server
// holds queued for the receiver's record stream.
//
//   kestrune-desktop-backlog-bench [--seconds N] [--sink-rate HZ] [--sink-channels 1|2]
//                                  [--busy N] [--rate HZ]
#include <pulse/introspect.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/pulse_client.h"
#include "pulse_daemon.h"
#include "receiver/receiver.h"
#include "receiver_load.h"
#include "system_inputs/system_inputs.h"
#include "test_process.h"
#include "test_signal/wav_writer.h"

namespace kestrune {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto tick = 15ms;
constexpr auto reportEvery = 10s;
constexpr auto queryLimit = 2000ms;
// The band file lasts 30 s and is replayed each time playback ends.
constexpr double loopSeconds = 30.0;
constexpr double amplitude = 0.02;
constexpr int stationCount = 24;
constexpr const char* sinkName = "kestrune_bench";

struct Options {
  int seconds = 600;
  int sinkRate = 48000;
  int sinkChannels = 1;
  int busy = 1;
  int rate = 48000;
};

// Arguments come as name-value pairs. std::atoi gives 0 for text that is not a number. An unknown
// name makes it return nothing, so main prints the usage line.
std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const int value = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seconds") == 0) {
      options.seconds = value;
    } else if (std::strcmp(argv[i], "--sink-rate") == 0) {
      options.sinkRate = value;
    } else if (std::strcmp(argv[i], "--sink-channels") == 0) {
      options.sinkChannels = value;
    } else if (std::strcmp(argv[i], "--busy") == 0) {
      options.busy = value;
    } else if (std::strcmp(argv[i], "--rate") == 0) {
      options.rate = value;
    } else {
      return std::nullopt;
    }
  }
  // An even argc leaves a name without a value. For example, with argc 4, argv[3] is never read by
  // the loop, so it is caught here.
  if (argc % 2 == 0) return std::nullopt;
  return options;
}

// Counts what the receiver's capture delivers.
class CountingCapture final : public DesktopAudioCapture {
 public:
  // The counter is held by reference and must outlive the capture. It is main's consumed, which
  // lives until main returns.
  CountingCapture(std::unique_ptr<DesktopAudioCapture> source, std::uint64_t& frames)
      : source(std::move(source)), frames(frames) {}

  // Adds the count each read returns, so consumed grows by exactly what the receiver was given.
  std::uint64_t read(std::int16_t* samples, std::uint64_t count) override {
    const std::uint64_t delivered = source->read(samples, count);
    frames += delivered;
    return delivered;
  }

 private:
  std::unique_ptr<DesktopAudioCapture> source;
  std::uint64_t& frames;
};

// What the server holds for the receiver's record stream, in microseconds; empty when it cannot
// tell.
std::optional<std::uint64_t> serverQueue(PulseConnection& connection) {
  struct Found {
    std::optional<std::uint64_t> queued;
  } found;
  // Lists every record stream on the server. The callback keeps buffer_usec of the one named
  // "Kestrune capture" and ignores the final call that has eol set. If several streams match, the
  // last one listed wins.
  pa_operation* operation = pa_context_get_source_output_info_list(
      connection.context(),
      [](pa_context*, const pa_source_output_info* info, int eol, void* userdata) {
        if (eol != 0 || info == nullptr || info->name == nullptr) return;
        if (std::strcmp(info->name, "Kestrune capture") == 0) {
          static_cast<Found*>(userdata)->queued = info->buffer_usec;
        }
      },
      &found);
  if (operation == nullptr) return std::nullopt;
  // Pumps the connection until the operation leaves the running state or 2 s pass. Whatever the
  // callback stored by then is returned.
  connection.runUntil(
      [operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
      queryLimit);
  pa_operation_unref(operation);
  return found.queued;
}

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
  using namespace kestrune;
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s [--seconds N] [--sink-rate HZ] [--sink-channels 1|2] [--busy N] "
                 "[--rate HZ]\n",
                 argv[0]);
    return 2;
  }
  // A private daemon with one null sink whose rate and channel count come from the options.
  PulseDaemon server({NullSink{.name = sinkName,
                               .description = "Backlog bench",
                               .channels = options->sinkChannels,
                               .rate = options->sinkRate}});
  if (const std::optional<std::string> failure = server.start()) {
    std::fprintf(stderr, "no sound server: %s\n", failure->c_str());
    return 1;
  }
  const std::filesystem::path wav = server.folder() / "band.wav";
  // The band is written as mono 16-bit PCM at the sink's rate, into the daemon's folder.
  kestrune::test_signal::writeWavPcm16(wav,
                                       kestrune::bench::stationBand({.rate = options->sinkRate,
                                                                     .stations = stationCount,
                                                                     .seconds = loopSeconds,
                                                                     .amplitude = amplitude}),
                                       1, static_cast<std::uint32_t>(options->sinkRate));
  const std::filesystem::path player = server.playerCopy("band-paplay");
  std::optional<TestProcess> playback;
  std::vector<TestProcess> busy;
  // Each busy process is a shell spinning in an endless loop and competing for CPU with the poll
  // loop. The processes stay in the vector until main returns.
  for (int i = 0; i < options->busy; ++i) {
    busy.emplace_back(std::vector<std::string>{"sh", "-c", "while :; do :; done"}, "/dev/null");
  }

  std::uint64_t consumed = 0;
  ReceiverInputs inputs = systemReceiverInputs();
  // Wraps whatever the original opener returns in a CountingCapture. The original is captured by
  // value, so it survives inputs being moved into the receiver.
  inputs.openDesktopAudio = [open = inputs.openDesktopAudio, &consumed](
                                const std::wstring& sourceId, int rate, int channels) {
    return std::make_unique<CountingCapture>(open(sourceId, rate, channels), consumed);
  };
  Receiver receiver(std::move(inputs));
  playback.emplace(server.play(player, sinkName, wav));
  // Records from the source named after the sink, at options->rate with 32 channels over 100 to
  // 3000 Hz. The name is widened char by char, which holds for this ASCII name.
  receiver.start(-1, ReceiverMode::Audio, {{100, 3000}}, 32, AudioSource::DesktopPlayback,
                 std::wstring(sinkName, sinkName + std::strlen(sinkName)), options->rate, nullptr);
  // A separate client connection used only for the queue queries.
  PulseConnection observer;
  if (observer.create("kestrune-backlog-bench") != 0 || observer.connect(queryLimit) != 0) {
    std::fprintf(stderr, "cannot query the server\n");
    return 1;
  }

  std::printf("sink %d Hz x %d, receiver %d Hz mono, %d busy process(es), poll every %lld ms\n",
              options->sinkRate, options->sinkChannels, options->rate, options->busy,
              static_cast<long long>(tick.count()));
  std::printf("%8s %10s %12s %14s %10s %14s\n", "time s", "polls", "behind ms", "server ms",
              "late ms", "worst poll us");
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(options->seconds);
  auto next = start + tick;
  auto nextReport = start + reportEvery;
  std::uint64_t polls = 0;
  double worstPollUs = 0;
  double worstLateMs = 0;
  // Starts at minus infinity so the first report sets it even when the receiver is ahead and the
  // lag is negative.
  double worstBehindMs = -std::numeric_limits<double>::infinity();
  while (Clock::now() < end) {
    std::this_thread::sleep_until(next);
    const auto before = Clock::now();
    worstLateMs =
        std::max(worstLateMs, std::chrono::duration<double, std::milli>(before - next).count());
    // A timer that fell behind does not fire twice to catch up.
    next = std::max(next + tick, before);
    receiver.poll();
    ++polls;
    const auto after = Clock::now();
    worstPollUs =
        std::max(worstPollUs, std::chrono::duration<double, std::micro>(after - before).count());
    // Restarts the file each time it ends, so the sink carries signal for the whole run.
    if (playback->ended()) playback.emplace(server.play(player, sinkName, wav));
    if (after >= nextReport) {
      // Adding to the mark, rather than basing it on after, keeps reports on 10 s steps even when
      // one runs late.
      nextReport += reportEvery;
      const double elapsed = std::chrono::duration<double>(after - start).count();
      // The wall time passed minus the seconds of audio consumed. For example, 10 s elapsed with
      // 470400 frames at 48000 Hz gives 10 − 9.8 = 0.2 s, printed as 200.0 ms.
      const double behindMs = 1000.0 * (elapsed - static_cast<double>(consumed) / options->rate);
      worstBehindMs = std::max(worstBehindMs, behindMs);
      const std::optional<std::uint64_t> queued = serverQueue(observer);
      std::printf("%8.0f %10llu %12.1f %14.1f %10.1f %14.0f\n", elapsed,
                  static_cast<unsigned long long>(polls), behindMs,
                  queued ? static_cast<double>(*queued) / 1000.0 : -1.0, worstLateMs, worstPollUs);
      std::fflush(stdout);
      // The poll and lateness worsts cover one report period each; the lag worst covers the whole
      // run.
      worstPollUs = 0;
      worstLateMs = 0;
    }
  }
  std::printf("worst lag behind real time: %.1f ms\n", worstBehindMs);
  return 0;
}
