// Throughput of the keyloom decoder with its band and channel stages busy: many keyed stations
// across a wide band, each found, tracked and timed as a channel. Reports seconds of input per CPU
// second and channel frames per CPU second, for a sweep of station counts and block sizes. Build
// in Release.
#include "decoder_passes.h"
#include "keyloom.h"
#include "keyloom_internal.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace kestrune;
using namespace kestrune::bench;
using namespace kestrune::test_signal;

constexpr std::uint32_t sampleRate = 48000;
constexpr float lowHz = 200.0f;
constexpr float highHz = 9000.0f;
constexpr double firstStationHz = 400.0;
// With 128 stations the highest one sits at 400 + 62.5 × 127 = 8337.5 Hz, still inside highHz.
constexpr double stationSpacingHz = 62.5;  // eight bins
constexpr double stationAmplitude = 0.004;
constexpr double signalSeconds = 6.0;
constexpr double minimumCpuSeconds = 1.0;
constexpr std::size_t stationCounts[] = {32, 128};
constexpr std::size_t blockSizes[] = {512, 4096};
const char* const texts[] = {"CQ CQ DE K1ABC K1ABC K", "TEST DL1XYZ DL1XYZ TEST",
                             "5NN 599 TU 5NN 599 TU", "QRL QRL QRL QRL QRL QRL",
                             "R TU 73 EE R TU 73 EE TEST"};

// Station i cycles through the five texts, keys at 15 to 35 wpm (15 + i % 21) and starts 10 ms
// later per station, wrapping after 50. For example, station 22 sends texts[2] at 16 wpm on 1775
// Hz, starting at 0.22 s.
std::vector<std::int16_t> benchSignal(std::size_t stations) {
  MixSetup setup;
  setup.sampleRate = sampleRate;
  setup.seconds = signalSeconds;
  for (std::size_t i = 0; i < stations; ++i) {
    setup.stations.push_back(
        {.text = texts[i % std::size(texts)],
         .wpm = 15.0 + static_cast<double>(i % 21),
         .frequencyHz = firstStationHz + stationSpacingHz * static_cast<double>(i),
         .amplitude = stationAmplitude,
         .phaseRadians = 0.7 * static_cast<double>(i),
         .jitter = 0.05,
         .startSeconds = 0.01 * static_cast<double>(i % 50)});
  }
  setup.noise = Noise{15.0, stationAmplitude};
  // A fixed seed, so every run benchmarks the same input.
  setup.seed = 2024;
  return toPcm16(synthesize(setup).samples);
}

// max_channels equals the station count, so the decoder has room for one channel per station. A
// null from kl_new becomes an exception.
keyloom_decoder* makeDecoder(std::size_t stations) {
  keyloom_config config;
  kl_config_init(&config);
  config.sample_rate = sampleRate;
  config.low_hz = lowHz;
  config.high_hz = highHz;
  config.max_channels = stations;
  keyloom_decoder* decoder = kl_new(&config);
  if (!decoder) throw std::runtime_error("Could not create the decoder.");
  return decoder;
}

// Counts the frames every channel processed, from the slots' frame numbers after each block.
class ChannelFrameCounter {
 public:
  // One entry per decoder slot. An id of 0 marks a slot not yet seen.
  explicit ChannelFrameCounter(const keyloom_decoder* decoder)
      : ids_(decoder->config.max_channels, 0), frames_(decoder->config.max_channels, 0) {}

  // A slot whose id differs from the one recorded holds a new channel, so its baseline is reset
  // before counting. For example, with history_frames 10 and created_frame 30, first is 21 and the
  // baseline is 20, so a frame_number of 40 adds 20. Later blocks add only the growth since the
  // last call.
  void observe(const keyloom_decoder* decoder, std::uint64_t firstSampleFrame) {
    for (std::size_t i = 0; i < ids_.size(); ++i) {
      const keyloom_slot& slot = decoder->slots[i];
      if (!slot.in_use || slot.frame_number == 0) continue;
      if (slot.id != ids_[i]) {
        const std::uint64_t history = static_cast<std::uint64_t>(decoder->history_frames);
        std::uint64_t first =
            slot.created_frame + 1 > history ? slot.created_frame + 1 - history : 1;
        // Frames before firstSampleFrame are never counted for any channel.
        first = std::max(first, firstSampleFrame);
        ids_[i] = slot.id;
        frames_[i] = first - 1;
      }
      total_ += slot.frame_number - frames_[i];
      frames_[i] = slot.frame_number;
    }
  }
  std::uint64_t total() const { return total_; }

 private:
  std::vector<std::uint64_t> ids_;
  std::vector<std::uint64_t> frames_;
  std::uint64_t total_ = 0;
};

struct PassResult {
  std::uint64_t channelFrames = 0;
  std::size_t peakChannels = 0;
};

PassResult feed(keyloom_decoder* decoder, const std::vector<std::int16_t>& pcm, std::size_t block) {
  // This is the first frame at or after 0.02 s of input (960 samples at 48 kHz) plus half an FFT,
  // rounded up to whole hops. For instance, an fft_size of 1024 and a hop of 256 give (960 + 512 +
  // 255) / 256 = 6.
  const std::uint64_t firstSampleFrame =
      (static_cast<std::uint64_t>(0.02f * static_cast<float>(sampleRate)) +
       decoder->geometry.fft_size / 2 + decoder->geometry.hop - 1) /
      decoder->geometry.hop;
  ChannelFrameCounter counter(decoder);
  PassResult result;
  for (std::size_t at = 0; at < pcm.size(); at += block) {
    // The last block is shorter when the input is not a multiple of the block size.
    const std::size_t take = std::min(block, pcm.size() - at);
    if (!kl_process_s16(decoder, pcm.data() + at, take))
      throw std::runtime_error("The decoder refused a block.");
    counter.observe(decoder, firstSampleFrame);
    // The channel count is sampled only at block boundaries.
    result.peakChannels = std::max(result.peakChannels, kl_get_channel_count(decoder));
  }
  result.channelFrames = counter.total();
  return result;
}

void runCase(std::size_t stations) {
  // The signal is built once per station count. A fresh decoder per block size means each block
  // size starts from an empty state.
  const std::vector<std::int16_t> pcm = benchSignal(stations);
  for (std::size_t block : blockSizes) {
    keyloom_decoder* decoder = makeDecoder(stations);
    // At 6 s and 48 kHz a pass is 288000 samples, divided into hops.
    const std::uint64_t framesPerPass = pcm.size() / decoder->geometry.hop;
    PassResult last;
    std::uint64_t channelFrames = 0;
    // channelFrames sums over every pass, while last keeps only the final pass's result for the
    // check below.
    const DecoderPasses run = repeatPasses(decoder, minimumCpuSeconds, [&] {
      last = feed(decoder, pcm, block);
      channelFrames += last.channelFrames;
    });
    const std::uint64_t passes = run.count;
    const double elapsed = run.cpuSeconds;
    // The work was real: nearly every station became a channel and ran most frames.
    if (last.peakChannels < stations * 9 / 10 || last.channelFrames < framesPerPass * stations / 2)
      throw std::runtime_error("Only " + std::to_string(last.peakChannels) +
                               " channels were found.");
    // Each pass decodes the whole 6 s signal, so the real-time factor is input seconds over CPU
    // seconds.
    const double inputSeconds = static_cast<double>(passes) * signalSeconds;
    std::printf(
        "%3zu stations, %4d bins, block %5zu: %6.0fx real time, %6.1f us per frame, "
        "%5.2f M channel frames/s, peak %zu channels\n",
        stations, decoder->bins, block, inputSeconds / elapsed,
        1e6 * elapsed / static_cast<double>(passes * framesPerPass),
        1e-6 * static_cast<double>(channelFrames) / elapsed, last.peakChannels);
    kl_delete(decoder);
  }
}

}  // namespace

int main() {
  try {
    // Any exception stops the sweep; main prints it and returns 1.
    for (std::size_t stations : stationCounts) runCase(stations);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
