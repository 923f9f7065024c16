// Decoders made, fed and deleted on many threads at once while another thread makes and destroys
// FFTW plans as the program's waterfall does: FFTW's planner is one for the whole process.
#include "keyloom.h"
#include "public_decoding.h"
#include "test_signal/signal_mix.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace kestrune {

using namespace kestrune::decoder_test;
using namespace kestrune::test_signal;

namespace {

constexpr double rate = 48000.0;
constexpr int decoderThreads = 8;
constexpr int rounds = 24;

struct DecoderCase {
  SampleLayout layout;
  std::uint64_t fftSize;  // 0: automatic
};

// Both kinds of input, at window sizes from short to long; their plans differ in size and kind.
constexpr DecoderCase cases[] = {{SampleLayout::Real, 1536}, {SampleLayout::Real, 2048},
                                 {SampleLayout::Real, 4096}, {SampleLayout::Real, 0},
                                 {SampleLayout::Iq, 1536},   {SampleLayout::Iq, 2048},
                                 {SampleLayout::Iq, 4096},   {SampleLayout::Iq, 0}};
constexpr std::size_t caseCount = std::size(cases);

// The waterfall's plan sizes at 24, 48, 96 and 192 kHz.
constexpr int waterfallSizes[] = {2048, 4096, 8192, 16384};

Mix keyedTone(SampleLayout layout) {
  MixSetup setup;
  setup.sampleRate = rate;
  setup.layout = layout;
  setup.tailSeconds = 0.3;
  setup.stations = {
      Station{.text = "TEST", .wpm = 28.0, .frequencyHz = 600.0, .startSeconds = 0.2}};
  return synthesize(setup);
}

// What the channel of the keyed tone decodes; empty when kl_new fails, which the test reports.
std::string decodedText(const DecoderCase& c, const Mix& mix) {
  keyloom_config config;
  kl_config_init(&config);
  config.fft_size = c.fftSize;
  if (c.layout == SampleLayout::Iq) config.low_hz = -1200.0f;
  errno = 0;
  PublicDecoderPtr decoder(c.layout == SampleLayout::Iq ? kl_new_iq(&config) : kl_new(&config));
  EXPECT_NE(decoder, nullptr) << "fft_size " << c.fftSize << ": " << std::strerror(errno);
  if (!decoder) return {};
  decode(decoder.get(), mix);
  return trimmed(text(decoder.get(), 0));
}

// Makes, runs and destroys plans until `stop`, as the waterfall does when the input's rate or
// kind changes: real or complex forward transforms in estimate mode on arrays of its own.
void churnWaterfallPlans(const std::atomic<bool>& stop, std::latch& start) {
  start.arrive_and_wait();
  for (std::size_t k = 0; !stop.load(); ++k) {
    const int n = waterfallSizes[k % std::size(waterfallSizes)];
    std::vector<float> input(2 * static_cast<std::size_t>(n));
    std::vector<std::complex<float>> output(static_cast<std::size_t>(n));
    auto* out = reinterpret_cast<fftwf_complex*>(output.data());
    const fftwf_plan plan =
        k % 2 == 0 ? fftwf_plan_dft_r2c_1d(n, input.data(), out, FFTW_ESTIMATE)
                   : fftwf_plan_dft_1d(n, reinterpret_cast<fftwf_complex*>(input.data()), out,
                                       FFTW_FORWARD, FFTW_ESTIMATE);
    ASSERT_NE(plan, nullptr) << "waterfall size " << n;
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
  }
}

}  // namespace

TEST(Threads, DecodersMadeAtOnceBesideWaterfallPlansDecodeAsOnOneThread) {
  const Mix mixes[] = {keyedTone(SampleLayout::Real), keyedTone(SampleLayout::Iq)};
  auto mixFor = [&](const DecoderCase& c) -> const Mix& {
    return mixes[c.layout == SampleLayout::Iq ? 1 : 0];
  };
  std::string expected[caseCount];
  for (std::size_t i = 0; i < caseCount; ++i) {
    expected[i] = decodedText(cases[i], mixFor(cases[i]));
    EXPECT_EQ(expected[i], "TEST") << "fft_size " << cases[i].fftSize;
  }

  std::atomic<bool> stop{false};
  std::latch start(decoderThreads + 1);
  std::thread waterfall(churnWaterfallPlans, std::cref(stop), std::ref(start));
  std::vector<std::thread> workers;
  for (int t = 0; t < decoderThreads; ++t)
    workers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < rounds; ++round) {
        const std::size_t i = static_cast<std::size_t>(t + round) % caseCount;
        EXPECT_EQ(decodedText(cases[i], mixFor(cases[i])), expected[i])
            << "thread " << t << ", round " << round << ", fft_size " << cases[i].fftSize;
      }
    });
  for (std::thread& worker : workers) worker.join();
  stop = true;
  waterfall.join();
}

}  // namespace kestrune
