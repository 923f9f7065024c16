/*
 * Measures decoding speed on synthetic bands of keyed stations. For each case, runCase builds the
 * band once and measures the heap taken by constructing the decoder. It then repeats decoding
 * passes, each after a reset and fed in receiver-sized blocks, until both the pass minimum and the
 * CPU-time minimum are met. Per-block CPU times are folded across passes into a worst of
 * least-per-block times. The run throws when too few stations became channels; otherwise it prints
 * one row under the heading that runThroughputTable writes.
 */
#include "throughput_bench.h"

#include "cpu_clock.h"
#include "decode_options.h"
#include "memory_use.h"
#include "receiver_block.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune::bench {
namespace {

using namespace kestrune::test_signal;

constexpr double stationSpacingHz = 62.5;  // eight bins at every rate: the window is 128 ms long
constexpr double firstStationOffsetHz = 500.0;
constexpr double stationAmplitude = 0.004;
constexpr double noiseSnrDb = 15.0;
constexpr double slowestWpm = 15.0;
constexpr std::size_t speedSteps = 21;
constexpr double keyingJitter = 0.05;
constexpr double startStepSeconds = 0.01;
constexpr std::size_t startSteps = 50;
constexpr double phaseStepRadians = 0.7;
constexpr std::uint64_t seed = 2024;
constexpr double bytesPerMebibyte = 1024.0 * 1024.0;
constexpr double millisecondsPerSecond = 1000.0;
// Nearly every station must become a channel, or the figures would not show decoding work.
constexpr std::size_t foundPercentRequired = 90;

const char* const texts[] = {"CQ CQ DE K1ABC K1ABC K", "TEST DL1XYZ DL1XYZ TEST",
                             "5NN 599 TU 5NN 599 TU", "QRL? QRL? DE G4ABC",
                             "R TU 73 EE R TU 73 EE TEST"};

std::vector<std::int16_t> bandSignal(const ThroughputCase& c, double seconds) {
  MixSetup setup;
  setup.sampleRate = c.sampleRate;
  setup.layout = c.kind == SampleKind::Iq ? SampleLayout::Iq : SampleLayout::Real;
  setup.seconds = seconds;
  for (std::size_t i = 0; i < c.stations; ++i) {
    // Station 3 sits 500 + 3 × 62.5 = 687.5 Hz above lowHz.
    const double offsetHz = firstStationOffsetHz + stationSpacingHz * static_cast<double>(i);
    setup.stations.push_back(
        {.text = texts[i % std::size(texts)],
         .wpm = slowestWpm + static_cast<double>(i % speedSteps),
         .frequencyHz = c.lowHz + offsetHz,
         .amplitude = stationAmplitude,
         .phaseRadians = phaseStepRadians * static_cast<double>(i),
         .jitter = keyingJitter,
         .startSeconds = startStepSeconds * static_cast<double>(i % startSteps)});
  }
  setup.noise = Noise{noiseSnrDb, stationAmplitude};
  setup.seed = seed;
  return toPcm16(synthesize(setup).samples);
}

keyloom_config caseConfig(const ThroughputCase& c) {
  keyloom_config config;
  kl_config_init(&config);
  config.sample_rate = c.sampleRate;
  config.low_hz = c.lowHz;
  config.high_hz = c.highHz;
  // max_channels is at least the station count, so a band with more stations than
  // defaultChannelLimit is not capped below them.
  config.max_channels = std::max<std::uint64_t>(defaultChannelLimit, c.stations);
  return config;
}

struct PassResult {
  double cpuSeconds = 0.0;
  double channelSeconds = 0.0;
  std::size_t peakChannels = 0;
  std::vector<double> blockSeconds;  // CPU time of each block, in input order
};

PassResult decodePass(KeyloomDecoder& decoder, const std::vector<std::int16_t>& pcm,
                      std::size_t width, std::uint32_t sampleRate) {
  // At 48 kHz a block is 512 frames, which is 1024 samples for I/Q with its two samples per frame.
  const std::size_t blockSamples = receiverBlockFrames(sampleRate) * width;
  PassResult result;
  // Reserves the ceiling of the sample count over the block size: one entry per block, counting a
  // short last block.
  result.blockSeconds.reserve((pcm.size() + blockSamples - 1) / blockSamples);
  const double start = threadCpuSeconds();
  for (std::size_t at = 0; at < pcm.size(); at += blockSamples) {
    // The final block takes whatever remains; for example, 1000 samples left with 1024-sample
    // blocks gives a take of 1000.
    const std::size_t take = std::min(blockSamples, pcm.size() - at);
    const double before = threadCpuSeconds();
    decoder.process(pcm.data() + at, take / width);
    result.blockSeconds.push_back(threadCpuSeconds() - before);
    const std::size_t channels = decoder.channelCount();
    result.peakChannels = std::max(result.peakChannels, channels);
    // Adds the channel count after the block times the block's duration: 30 channels over 512
    // frames at 48 kHz add 0.32 channel-seconds.
    result.channelSeconds += static_cast<double>(channels * (take / width)) / sampleRate;
  }
  result.cpuSeconds = threadCpuSeconds() - start;
  return result;
}

// Every pass decodes the same blocks the same way, so the time a block takes beyond its least
// over the passes is the machine's doing (other processes, caches), not the decoder's.
struct BlockTimes {
  std::vector<double> least;
  double rawWorst = 0.0;

  void add(const std::vector<double>& pass) {
    // The first pass seeds the per-block minima. Every pass has the same block count, because the
    // input and the block size do not change.
    if (least.empty()) least = pass;
    for (std::size_t i = 0; i < pass.size(); ++i) {
      least[i] = std::min(least[i], pass[i]);
      rawWorst = std::max(rawWorst, pass[i]);
    }
  }
  // Returns the largest of the per-block minima, or 0 before any pass.
  double worst() const {
    return least.empty() ? 0.0 : *std::max_element(least.begin(), least.end());
  }
};

std::string inputName(const ThroughputCase& c) {
  const std::string kind = c.kind == SampleKind::Iq ? "I/Q" : "real";
  // Uses integer kHz, so 44100 Hz reads as 44 kHz.
  return std::to_string(c.sampleRate / 1000) + " kHz " + kind;
}

void runCase(const ThroughputCase& c, const ThroughputSettings& settings) {
  const std::vector<std::int16_t> pcm = bandSignal(c, settings.signalSeconds);
  const std::size_t width = c.kind == SampleKind::Iq ? 2 : 1;

  // The decoder's footprint is the heap growth across its construction alone, measured before any
  // pass.
  const std::size_t heapBefore = heapBytesInUse();
  KeyloomDecoder decoder(caseConfig(c), c.kind);
  const std::size_t decoderBytes = heapBytesInUse() - heapBefore;

  PassResult total;
  BlockTimes blocks;
  std::size_t passes = 0;
  // At least one pass runs even when both minimums are 0.
  while (passes == 0 || passes < settings.minimumPasses ||
         total.cpuSeconds < settings.minimumCpuSeconds) {
    // The reset makes each pass start from the same decoder state, which the per-block minima
    // across passes rely on.
    decoder.reset();
    const PassResult pass = decodePass(decoder, pcm, width, c.sampleRate);
    total.cpuSeconds += pass.cpuSeconds;
    total.channelSeconds += pass.channelSeconds;
    // Peak channels come from the last pass only; every pass decodes the same input.
    total.peakChannels = pass.peakChannels;
    blocks.add(pass.blockSeconds);
    ++passes;
  }
  // Rounds 90 % up: 32 stations need (2880 + 99) / 100 = 29 channels.
  const std::size_t required = (c.stations * foundPercentRequired + 99) / 100;
  if (total.peakChannels < required)
    throw std::runtime_error("Only " + std::to_string(total.peakChannels) + " of " +
                             std::to_string(c.stations) + " stations became channels (" +
                             inputName(c) + ").");

  // Counts the input seconds of all passes together (frames over rate), so that "x real time"
  // compares them with the total CPU time.
  const double inputSeconds =
      static_cast<double>(passes) * static_cast<double>(pcm.size() / width) / c.sampleRate;
  std::printf("%-12s %6llu %8zu %8zu %14.1f %11.1f %12.3f %10.3f %10.1f\n", inputName(c).c_str(),
              static_cast<unsigned long long>(receiverBlockFrames(c.sampleRate)), c.stations,
              total.peakChannels, total.channelSeconds / total.cpuSeconds,
              inputSeconds / total.cpuSeconds, millisecondsPerSecond * blocks.worst(),
              millisecondsPerSecond * blocks.rawWorst,
              static_cast<double>(decoderBytes) / bytesPerMebibyte);
  // Flushing shows each row as soon as its case finishes.
  std::fflush(stdout);
}

}  // namespace

void runThroughputTable(std::span<const ThroughputCase> cases, const ThroughputSettings& settings) {
  std::printf(
      "Throughput: keyed stations %.1f Hz apart in noise, %.0f s of signal, "
      "CPU time of the decoding thread\n",
      stationSpacingHz, settings.signalSeconds);
  std::printf(
      "Worst block: each block's least CPU time over the passes, the largest of those; "
      "raw: the single largest\n");
  std::printf("%-12s %6s %8s %8s %14s %11s %12s %10s %10s\n", "input", "block", "stations",
              "channels", "chan-s/CPU-s", "x real time", "worst block", "raw worst", "decoder");
  std::printf("%-12s %6s %8s %8s %14s %11s %12s %10s %10s\n", "", "frames", "", "peak", "", "",
              "CPU ms", "CPU ms", "heap MiB");
  for (const ThroughputCase& c : cases) runCase(c, settings);
}

}  // namespace kestrune::bench
