/*
 * Checks the decoder's spectral front end first in pieces, then as whole frames. The window tests
 * read the wide and narrow tables that kl_new stores back to back in decoder->windows, and drive
 * kl_frontend_window by setting band_median, slot quality and contrast by hand. kl_frontend_power
 * and kl_window_iq get small arrays with exact results. The frame tests push synthesized tones or
 * zeros through the process calls, read the newest history row, and count transforms with
 * fftExecutions to show that digital silence skips them.
 */
#include "decoder_fixture.h"
#include "fft_calls.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace kestrune {

using namespace kestrune::decoder_test;
using namespace kestrune::test_signal;

namespace {

// One steady carrier of amplitude 0.5 with no rise time. For the I/Q layout the result holds
// interleaved pairs, so callers halve its size to get the pair count.
std::vector<float> tone(SampleLayout layout, double frequencyHz, double seconds,
                        double sampleRate = 48000.0) {
  MixSetup setup;
  setup.sampleRate = sampleRate;
  setup.layout = layout;
  setup.seconds = seconds;
  setup.stations = {
      {.mode = KeyMode::Carrier, .frequencyHz = frequencyHz, .amplitude = 0.5, .riseSeconds = 0.0}};
  return synthesize(setup).samples;
}

// Accumulates in double, because the initial value 0.0 sets the type of the sum.
double windowSum(const float* w, std::size_t n) { return std::accumulate(w, w + n, 0.0); }

}  // namespace

// The narrow table starts fft_size floats after the wide one. Both sums stay near 159.96 at either
// rate. The wide centre tap is exactly 8000 / rate, which is 1/6 at 48 kHz and 1 at 8 kHz.
TEST(FrontendWindows, SumsDoNotDependOnTheSampleRate) {
  for (std::uint32_t rate : {48000u, 8000u}) {
    keyloom_config config = defaultConfig();
    config.sample_rate = rate;
    DecoderPtr decoder(kl_new(&config));
    ASSERT_TRUE(decoder);
    const std::size_t n = decoder->geometry.fft_size;
    const float* wide = decoder->windows;
    const float* narrow = decoder->windows + n;
    EXPECT_NEAR(windowSum(wide, n), 159.96, 0.01) << rate;
    EXPECT_NEAR(windowSum(narrow, n), windowSum(wide, n), 1e-3) << rate;
    EXPECT_EQ(wide[n / 2], static_cast<float>(8000.0 / rate));
    EXPECT_LT(narrow[n / 2], wide[n / 2]) << "the narrow window is scaled up to the same sum";
  }
}

// Taken together, the cases say the narrow window needs four things: a nonzero band_median,
// channel a's contrast under a limit somewhere between 5 and 20, no channel at quality 2.2, and at
// least one channel at quality 0.1 or more. Qualities 0.09 and 0.05 give the wide window, while
// 0.1 and 0.0 give the narrow one.
TEST(FrontendWindows, NarrowOnlyForWeakLowQualityChannels) {
  DecoderPtr decoder(kl_new(nullptr));
  const float* wide = decoder->windows;
  const float* narrow = decoder->windows + decoder->geometry.fft_size;
  EXPECT_EQ(kl_frontend_window(decoder.get()), wide) << "no channel";
  ASSERT_EQ(kl_pin_frequency(decoder.get(), 500.0f), 1);
  ASSERT_EQ(kl_pin_frequency(decoder.get(), 800.0f), 1);
  keyloom_slot* a = decoder->active[0];
  keyloom_slot* b = decoder->active[1];

  const struct {
    const char* label;
    float median;
    float qualityA;
    float qualityB;
    float contrastA;
    bool narrowExpected;
  } cases[] = {
      {"weak channels of some quality", 1.0f, 1.0f, 0.05f, 5.0f, true},
      {"no band median yet", 0.0f, 1.0f, 0.05f, 5.0f, false},
      {"one channel of quality 2.2", 1.0f, 2.2f, 0.05f, 5.0f, false},
      {"a strong contrast at a channel", 1.0f, 1.0f, 0.05f, 20.0f, false},
      {"all channels below quality 0.1", 1.0f, 0.09f, 0.05f, 5.0f, false},
      {"quality exactly 0.1", 1.0f, 0.1f, 0.0f, 5.0f, true},
  };
  // Every case rewrites all four inputs on the same decoder, so nothing carries over from the case
  // before. Only channel a's contrast is varied.
  for (const auto& c : cases) {
    decoder->band_median = c.median;
    a->quality = c.qualityA;
    b->quality = c.qualityB;
    decoder->contrast[a->bin] = c.contrastA;
    EXPECT_EQ(kl_frontend_window(decoder.get()), c.narrowExpected ? narrow : wide) << c.label;
  }
}

// The spectrum holds re/im pairs, and each output is scale * (re² + im²). So (3, 4) gives 0.5 * 25
// = 12.5 and (1, -2) gives 0.5 * 5 = 2.5. The NaN pair and the float-max pair, whose square
// overflows to infinity, both come out as 0. The call returns nonzero here and 0 when every input
// is zero.
TEST(FrontendPower, ScalesAndDropsNonFiniteValues) {
  const float big = std::numeric_limits<float>::max();
  const std::vector<float> spectrum{3.0f, 4.0f, NAN, 0.0f, big, big, 0.0f, 0.0f, 1.0f, -2.0f};
  std::vector<float> out(5, -1.0f);
  EXPECT_NE(kl_frontend_power(out.data(), spectrum.data(), 5, 0.5f), 0);
  EXPECT_EQ(out, (std::vector<float>{12.5f, 0.0f, 0.0f, 0.0f, 2.5f}));
  const std::vector<float> zeros(6, 0.0f);
  EXPECT_EQ(kl_frontend_power(out.data(), zeros.data(), 3, 0.5f), 0);
}

TEST(FrontendWindowing, IqPairsAreWindowedTogether) {
  const float i[] = {1.0f, 2.0f, 3.0f};
  const float q[] = {-1.0f, 0.5f, 0.0f};
  const float w[] = {0.5f, 2.0f, 1.0f};
  float out[6];
  kl_window_iq(out, i, q, w, 3);
  EXPECT_EQ(std::vector<float>(out, out + 6),
            (std::vector<float>{0.5f, -0.5f, 4.0f, 1.0f, 3.0f, 0.0f}));
}

namespace {

struct ToneCase {
  const char* label;
  SampleLayout layout;
  int bin;  // band bin that the tone sits at the centre of
};

// Real band 203.125 .. 1195.3125 Hz (128 bins); I/Q band -1203.125 .. 1195.3125 Hz (308 bins,
// the first 154 of them below the centre, taken from the top of the transform).
const ToneCase toneCases[] = {
    {"real, lowest channel bin", SampleLayout::Real, 10},
    {"real, mid band", SampleLayout::Real, 64},
    {"real, highest channel bin", SampleLayout::Real, 117},
    {"I/Q, first bin", SampleLayout::Iq, 0},
    {"I/Q, below the centre", SampleLayout::Iq, 20},
    {"I/Q, just below the centre", SampleLayout::Iq, 153},
    {"I/Q, at the centre", SampleLayout::Iq, 154},
    {"I/Q, above the centre", SampleLayout::Iq, 200},
    {"I/Q, last bin", SampleLayout::Iq, 307},
};

}  // namespace

// The frequency first_bin_hz + bin * bin_hz puts the tone on that bin's centre. The expected level
// is 0.0625 * 0.001 for real input and 0.25 * 0.00025 for I/Q. Both come to 6.25e-5 times 159.96²,
// about 1.60, checked within 2 %.
TEST(FrontendFrame, ToneAtABinCentrePeaksInThatBin) {
  for (const ToneCase& c : toneCases) {
    SCOPED_TRACE(c.label);
    const bool iq = c.layout == SampleLayout::Iq;
    DecoderPtr decoder(iq ? kl_new_iq(nullptr) : kl_new(nullptr));
    const double hz =
        decoder->geometry.first_bin_hz + c.bin * static_cast<double>(decoder->geometry.bin_hz);
    const std::vector<float> samples = tone(c.layout, hz, 0.2);
    const std::size_t n = samples.size() / (iq ? 2 : 1);
    ASSERT_EQ(iq ? kl_process_iq(decoder.get(), samples.data(), n)
                 : kl_process(decoder.get(), samples.data(), n),
              1);
    const auto row = historyRow(*decoder, decoder->frame_count);
    EXPECT_EQ(peakBin(row), static_cast<std::size_t>(c.bin));
    // A steady tone of amplitude 0.5 (power 0.125 real, 0.25 complex) lands with the same
    // level in both layouts: the window and the scale compensate.
    EXPECT_NEAR(row[c.bin],
                iq ? 0.25f * 159.96f * 159.96f * 0.00025f : 0.0625f * 159.96f * 159.96f * 0.001f,
                0.02f * row[c.bin]);
  }
}

// 470 blocks of 512 int16 zeros plus 100 float zeros make 240740 samples, which is 472 whole hops
// of 510. None of these frames may run a transform, and the newest row must be idle.
TEST(FrontendFrame, DigitalSilenceRunsNoTransform) {
  DecoderPtr decoder(kl_new(nullptr));
  const std::vector<std::int16_t> zeros(512, 0);
  const std::uint64_t before = fftExecutions();
  for (int block = 0; block < 470; ++block)  // 5 s in the receiver's blocks
    ASSERT_EQ(kl_process_s16(decoder.get(), zeros.data(), zeros.size()), 1);
  const std::vector<float> fewZeros(100, 0.0f);
  ASSERT_EQ(kl_process(decoder.get(), fewZeros.data(), fewZeros.size()), 1);
  EXPECT_EQ(fftExecutions(), before);
  EXPECT_EQ(kl_get_frame_count(decoder.get()), (470u * 512u + 100u) / 510u);
  EXPECT_TRUE(historyRowIdle(*decoder, decoder->frame_count));

  // Sound runs one transform per hop, and the transforms stop once silence fills the window.
  const std::vector<float> sound = tone(SampleLayout::Real, 700.0, 0.5);
  const std::uint64_t framesBefore = decoder->frame_count;
  ASSERT_EQ(kl_process(decoder.get(), sound.data(), sound.size()), 1);
  EXPECT_EQ(fftExecutions() - before, decoder->frame_count - framesBefore);
  const std::vector<float> silence(48000, 0.0f);
  const std::uint64_t transforms = fftExecutions();
  ASSERT_EQ(kl_process(decoder.get(), silence.data(), silence.size()), 1);
  // Frames whose window still reaches back into the tone keep running transforms. The bound lets
  // through 6144 / 510 + 1 = 13 of them.
  EXPECT_LE(fftExecutions() - transforms, 6144u / 510u + 1u);
}

// An I/Q tone below the centre is followed by 6144 + 510 zero pairs. After that the newest row is
// idle, and zero_run holds at 6144 rather than counting all 6654 zero pairs.
TEST(FrontendFrame, SilenceAfterSoundIsASilentFrame) {
  DecoderPtr decoder(kl_new_iq(nullptr));
  const std::vector<float> sound = tone(SampleLayout::Iq, -300.0, 0.1);
  ASSERT_EQ(kl_process_iq(decoder.get(), sound.data(), sound.size() / 2), 1);
  EXPECT_FALSE(historyRowIdle(*decoder, decoder->frame_count));
  const std::vector<float> silence(2 * 6144 + 2 * 510, 0.0f);
  ASSERT_EQ(kl_process_iq(decoder.get(), silence.data(), silence.size() / 2), 1);
  EXPECT_TRUE(historyRowIdle(*decoder, decoder->frame_count));
  EXPECT_EQ(decoder->zero_run, 6144u);
}

}  // namespace kestrune
