// Front-end throughput of the keyloom decoder: seconds of input processed per CPU second, for the
// receiver's input kinds and a sweep of block sizes. Build in Release.
#include "decoder_passes.h"
#include "keyloom.h"
#include "keyloom_internal.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

using namespace kestrune;
using namespace kestrune::bench;
using namespace kestrune::test_signal;

// One input configuration. The layout chooses the real or I/Q constructor and process call, while
// the rate and band go into the decoder's config.
struct BenchCase {
  const char* name;
  SampleLayout layout;
  std::uint32_t sampleRate;
  float lowHz;
  float highHz;
};

// The two I/Q cases differ only in band width, 2400 Hz against 48000 Hz, at the same 192 kHz rate.
constexpr BenchCase benchCases[] = {
    {"48 kHz real, 200..1200 Hz", SampleLayout::Real, 48000, 200.0f, 1200.0f},
    {"192 kHz I/Q, -1200..1200 Hz", SampleLayout::Iq, 192000, -1200.0f, 1200.0f},
    {"192 kHz I/Q, -24000..24000 Hz", SampleLayout::Iq, 192000, -24000.0f, 24000.0f},
};

// Every case is timed at each of these block sizes, each time with a freshly made decoder.
constexpr std::size_t blockSizes[] = {64, 512, 4096};
constexpr double signalSeconds = 10.0;
constexpr double minimumCpuSeconds = 1.0;

// Three keyed stations in noise: the noise keeps every window non-zero, so every hop runs a
// transform.
std::vector<std::int16_t> benchSignal(const BenchCase& c) {
  MixSetup setup;
  setup.sampleRate = c.sampleRate;
  setup.layout = c.layout;
  setup.seconds = signalSeconds;
  // The stations sit at 30, 55 and 80 % of the band. For 200..1200 Hz the span is 1000, giving
  // 500, 750 and 1000 Hz. For -1200..1200 Hz it gives -480, 120 and 720 Hz.
  const double span = c.highHz - c.lowHz;
  setup.stations = {
      {.text = "CQ CQ DE K1ABC K1ABC K", .wpm = 24.0, .frequencyHz = c.lowHz + 0.3 * span},
      {.text = "TEST DL1XYZ", .wpm = 32.0, .frequencyHz = c.lowHz + 0.55 * span, .jitter = 0.05},
      {.text = "5NN 599 TU",
       .wpm = 18.0,
       .frequencyHz = c.lowHz + 0.8 * span,
       .startSeconds = 1.0}};
  setup.noise = Noise{15.0, 0.25};
  // A fixed seed means every run and every block size is timed on the same samples.
  setup.seed = 2024;
  return toPcm16(synthesize(setup).samples);
}

keyloom_decoder* makeDecoder(const BenchCase& c) {
  keyloom_config config;
  kl_config_init(&config);
  config.sample_rate = c.sampleRate;
  config.low_hz = c.lowHz;
  config.high_hz = c.highHz;
  keyloom_decoder* decoder = c.layout == SampleLayout::Iq ? kl_new_iq(&config) : kl_new(&config);
  // A null decoder from either constructor becomes an exception, which main reports before exiting
  // with 1.
  if (!decoder) throw std::runtime_error("Could not create the decoder.");
  return decoder;
}

void feed(keyloom_decoder* decoder, const std::vector<std::int16_t>& pcm, std::size_t width,
          std::size_t block) {
  // I/Q samples are interleaved, two int16 values per frame, so frames are samples divided by
  // width.
  const std::size_t frames = pcm.size() / width;
  for (std::size_t at = 0; at < frames; at += block) {
    // The final block is short. 480000 frames at block 4096 give 117 full blocks (479232 frames)
    // and then one block of 768.
    const std::size_t take = block < frames - at ? block : frames - at;
    // The I/Q pointer advances by 2 * at because each frame holds two values.
    const int ok = width == 2 ? kl_process_iq_s16(decoder, pcm.data() + 2 * at, take)
                              : kl_process_s16(decoder, pcm.data() + at, take);
    if (!ok) throw std::runtime_error("The decoder refused a block.");
  }
}

// The work was real: one analysed (non-idle) frame per hop, with power in it.
void checkOutput(const keyloom_decoder* decoder, std::uint64_t expectedFrames) {
  // The expected count is one pass's worth of hops, frames divided by the hop.
  if (kl_get_frame_count(decoder) != expectedFrames)
    throw std::runtime_error("Unexpected frame count.");
  double power = 0.0;
  // Every history row is checked. Any idle-flagged row fails, and the power summed over all rows
  // and bins must come out positive.
  for (std::int32_t row = 0; row < decoder->history_frames; ++row) {
    if (decoder->idle_flags[row]) throw std::runtime_error("A frame was skipped.");
    for (std::int32_t bin = 0; bin < decoder->bins; ++bin)
      power += decoder->power_history[row * decoder->bins + bin];
  }
  // Written as !(power > 0.0) so that a NaN sum also fails.
  if (!(power > 0.0)) throw std::runtime_error("The power rows are empty.");
}

void runCase(const BenchCase& c) {
  const std::vector<std::int16_t> pcm = benchSignal(c);
  const std::size_t width = c.layout == SampleLayout::Iq ? 2 : 1;
  const std::size_t frames = pcm.size() / width;
  for (std::size_t block : blockSizes) {
    keyloom_decoder* decoder = makeDecoder(c);
    // Integer division drops a trailing partial hop. 480000 frames with a hop of 480 would give
    // 1000 frames per pass.
    const std::uint64_t framesPerPass = frames / decoder->geometry.hop;
    // repeatPasses feeds the whole signal repeatedly and returns how many passes ran and the CPU
    // seconds they took.
    const DecoderPasses run =
        repeatPasses(decoder, minimumCpuSeconds, [&] { feed(decoder, pcm, width, block); });
    const std::uint64_t passes = run.count;
    const double elapsed = run.cpuSeconds;
    checkOutput(decoder, framesPerPass);
    // Each pass is 10 s of input. 50 passes in 1.25 CPU seconds make 500 s of input, printed as
    // 400x real time.
    const double inputSeconds = static_cast<double>(passes) * signalSeconds;
    // Nanoseconds per sample divide by frames, so an I/Q pair counts as one sample. Microseconds
    // per frame divide by analysed hops.
    std::printf("%-32s block %5zu: %8.0fx real time, %7.2f ns per sample, %6.1f us per frame\n",
                c.name, block, inputSeconds / elapsed,
                1e9 * elapsed / (static_cast<double>(passes) * frames),
                1e6 * elapsed / static_cast<double>(passes * framesPerPass));
    kl_delete(decoder);
  }
}

}  // namespace

int main() {
  try {
    // An exception from any case stops the remaining cases, and the message goes to stderr.
    for (const BenchCase& c : benchCases) runCase(c);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
