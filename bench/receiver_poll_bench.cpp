// Cost of one Receiver::poll at 48 kHz with 32 decoder channels and the spectrum analysis: in
// steady state (one or two blocks a poll, as the 15 ms main loop sees them) and after a stall
// (a full backlog of 32 blocks). Build in Release.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "receiver/receiver.h"
#include "receiver_load.h"

namespace kestrune {
namespace {

using kestrune::bench::BudgetCapture;
using Clock = std::chrono::steady_clock;

// These set the stations, the timing runs and the backlog. BudgetCapture loops the 30 s signal, so
// warm-up and timed polls may run past its length.
constexpr int rate = 48000;
constexpr int stationCount = 32;
constexpr double signalSeconds = 30.0;
constexpr double amplitude = 0.02;
constexpr double warmUpSeconds = 10.0;
constexpr int timedPolls = 2000;
constexpr int backlogPolls = 100;
constexpr int backlogBlocks = 32;

// Per-poll timings in microseconds over one call of timePolls.
struct PollFigures {
  double meanMicroseconds = 0;
  double worstMicroseconds = 0;
};

// Times each poll after granting exactly the frames it may read. A blocks value of 0 alternates
// one and two blocks a poll: even i gives 1, odd i gives 2.
PollFigures timePolls(Receiver& receiver, BudgetCapture& capture, int polls, int blocks) {
  double total = 0;
  double worst = 0;
  for (int i = 0; i < polls; ++i) {
    const int thisPoll = blocks > 0 ? blocks : 1 + i % 2;
    // One block is receiver.hop frames, so the grant covers thisPoll blocks.
    capture.allow(static_cast<std::uint64_t>(thisPoll * receiver.hop));
    const auto start = Clock::now();
    receiver.poll();
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    total += us;
    worst = std::max(worst, us);
  }
  // The mean is total over polls; every call here passes a positive poll count.
  return {total / polls, worst};
}

}  // namespace
}  // namespace kestrune

int main() {
  using namespace kestrune;
  const std::vector<std::int16_t> samples = kestrune::bench::stationBand(
      {.rate = rate, .stations = stationCount, .seconds = signalSeconds, .amplitude = amplitude});
  // The receiver takes the owned capture at start, and the reference kept here is how the bench
  // grants frames afterwards.
  auto owned = std::make_unique<BudgetCapture>(samples, 1);
  BudgetCapture& capture = *owned;
  Receiver receiver;
  receiver.start(-1, ReceiverMode::Audio, {{100, 3000}}, stationCount, AudioSource::RecordingDevice,
                 L"", rate, std::move(owned));

  // Grants ten seconds of input (480000 frames) and polls until poll returns false, all before any
  // timing starts.
  capture.allow(static_cast<std::uint64_t>(warmUpSeconds * rate));
  while (receiver.poll()) {
  }
  const std::size_t channels = receiver.channels().size();

  const PollFigures one = timePolls(receiver, capture, timedPolls, 1);
  const PollFigures steady = timePolls(receiver, capture, timedPolls, 0);
  const PollFigures backlog = timePolls(receiver, capture, backlogPolls, backlogBlocks);
  // The length of one block of input in milliseconds: hop frames at 48 kHz.
  const double blockMs = 1000.0 * receiver.hop / rate;

  std::printf("48 kHz audio, decode range 100..3000 Hz, %d stations, %zu decoder channels listed\n",
              stationCount, channels);
  std::printf("block: %d frames (%.2f ms of input)\n", receiver.hop, blockMs);
  std::printf("poll of 1 block:      mean %8.1f us, worst %8.1f us\n", one.meanMicroseconds,
              one.worstMicroseconds);
  std::printf("poll of 1-2 blocks:   mean %8.1f us, worst %8.1f us\n", steady.meanMicroseconds,
              steady.worstMicroseconds);
  std::printf("poll of 32 blocks:    mean %8.1f us, worst %8.1f us (%.1f us a block)\n",
              backlog.meanMicroseconds, backlog.worstMicroseconds,
              backlog.meanMicroseconds / backlogBlocks);
  // Shows the mean cost of a one-block poll as a share of the real time that block covers; a
  // figure over 100 % means a poll costs more than its input lasts.
  std::printf("real-time load at 1 block a hop: %.1f %%\n",
              100.0 * one.meanMicroseconds / (1000.0 * blockMs));
  // Exits with 1 when receiver.scopeRows is still empty after all the polls, and with 0 otherwise.
  return receiver.scopeRows.empty() ? 1 : 0;
}
