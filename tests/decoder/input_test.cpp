/*
 * Checks how the decoder takes in real samples, I/Q pairs and spectrum rows. Helpers synthesize
 * keyed Morse and noise, and feed pushes them through the float or 16-bit, real or I/Q entry that
 * matches the decoder, in chunk sizes the caller picks. Most tests compare whole decoders with
 * sameAnalysisState or read single history rows. The first accepted input fixes the input kind,
 * and kl_flush ends input; both last until kl_reset.
 */
#include "decoder_fixture.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kestrune {

using namespace kestrune::decoder_test;
using namespace kestrune::test_signal;

namespace {

// Keyed Morse without noise: leading digital silence, word gaps longer than the analysis window
// (so the ring runs empty mid-stream) and a silent tail.
Mix keyedMorse(SampleLayout layout) {
  // The I/Q station sits at -500 Hz, below the centre, while the real one uses 600 Hz. The second
  // station starts 0.15 s later at 900 Hz, and seed 11 makes every run identical.
  MixSetup setup;
  setup.layout = layout;
  setup.tailSeconds = 0.4;
  setup.stations = {{.text = "E E T",
                     .wpm = 25.0,
                     .frequencyHz = layout == SampleLayout::Iq ? -500.0 : 600.0,
                     .startSeconds = 0.3},
                    {.text = "I", .wpm = 25.0, .frequencyHz = 900.0, .startSeconds = 0.45}};
  setup.seed = 11;
  return synthesize(setup);
}

// Gives n values of noise for the given seed, with the length set through seconds at the setup's
// default rate. I/Q callers pass twice the pair count and read the values as pairs.
std::vector<float> noise(std::size_t n, std::uint64_t seed) {
  MixSetup setup;
  setup.seconds = static_cast<double>(n) / setup.sampleRate;
  setup.noise = Noise{0.0, 0.1};
  setup.seed = seed;
  return synthesize(setup).samples;
}

// n samples or pairs through the decoder's function for their type.
template <typename Sample>
int process(keyloom_decoder* decoder, const Sample* values, std::size_t n) {
  // The sample type picks float or 16-bit at compile time and is_iq picks the pair or sample
  // entry, so feed always uses the entry the decoder accepts.
  if constexpr (std::is_same_v<Sample, float>)
    return decoder->is_iq ? kl_process_iq(decoder, values, n) : kl_process(decoder, values, n);
  else
    return decoder->is_iq ? kl_process_iq_s16(decoder, values, n)
                          : kl_process_s16(decoder, values, n);
}

// Feeds values (samples or interleaved pairs) in chunks whose sizes come from nextChunk.
template <typename Sample, typename Chunks>
void feed(keyloom_decoder* decoder, const std::vector<Sample>& values, Chunks nextChunk) {
  // In I/Q input an odd trailing value is left out of the pair count and never fed.
  const std::size_t width = decoder->is_iq ? 2 : 1;
  const std::size_t total = values.size() / width;
  for (std::size_t done = 0; done < total;) {
    // A chunker that returns SIZE_MAX feeds everything in one call. A failing ASSERT returns from
    // feed only, not from the calling test.
    const std::size_t take = std::min(nextChunk(), total - done);
    ASSERT_EQ(process(decoder, values.data() + done * width, take), 1);
    done += take;
  }
}

// I/Q decoders use the fixture's iqConfig, while real decoders use the defaults.
DecoderPtr makeDecoder(SampleLayout layout) {
  if (layout == SampleLayout::Iq) {
    const keyloom_config config = iqConfig();
    return DecoderPtr(kl_new_iq(&config));
  }
  return DecoderPtr(kl_new(nullptr));
}

}  // namespace

class ChunkingTest : public ::testing::TestWithParam<SampleLayout> {};

// Each chunk pattern is checked against the one-call decoder of the same sample type. Float and
// 16-bit decoders are never compared with each other, because 16-bit input is quantized.
TEST_P(ChunkingTest, ChunkSizesGiveBitIdenticalRows) {
  const Mix mix = keyedMorse(GetParam());
  const std::vector<std::int16_t> pcm = toPcm16(mix.samples);
  // frames / 510 is the frame count at the 510-sample hop. Every one of those rows must still be
  // in the history for the checks below.
  ASSERT_LT(mix.frames / 510, 200u) << "every row must still be in the history";

  DecoderPtr whole = makeDecoder(GetParam());
  DecoderPtr wholeS16 = makeDecoder(GetParam());
  feed(whole.get(), mix.samples, [] { return std::numeric_limits<std::size_t>::max(); });
  feed(wholeS16.get(), pcm, [] { return std::numeric_limits<std::size_t>::max(); });
  ASSERT_GT(whole->frame_count, 100u);
  // These counts only show that the signal covers idle frames, frames with power, and hushed
  // frames beyond the idle ones.
  std::size_t silent = 0;
  for (std::uint64_t f = 1; f <= whole->frame_count; ++f)
    silent += historyRowIdle(*whole, f) ? 1 : 0;
  EXPECT_GT(silent, 20u) << "the signal must exercise silent frames";
  EXPECT_LT(silent, whole->frame_count - 20) << "and frames with power";
  std::size_t hushed = 0;
  for (std::uint64_t f = 1; f <= whole->frame_count; ++f)
    hushed += historyRowHushed(*whole, f) ? 1 : 0;
  EXPECT_GT(hushed, silent) << "and frames whose window still holds digital silence";

  std::mt19937_64 random(5);
  std::uniform_int_distribution<std::size_t> size(1, 9000);
  // Sizes 1, 509 and 512 sit around the 510-sample hop. The value 0 stands for random sizes from 1
  // to 9000, drawn from a generator seeded with 5 so that a failure repeats.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{509}, std::size_t{512}, std::size_t{0}}) {
    SCOPED_TRACE(chunk == 0 ? "random chunks" : "chunks of " + std::to_string(chunk));
    auto next = [&] { return chunk != 0 ? chunk : size(random); };
    DecoderPtr floats = makeDecoder(GetParam());
    DecoderPtr ints = makeDecoder(GetParam());
    feed(floats.get(), mix.samples, next);
    feed(ints.get(), pcm, next);
    EXPECT_TRUE(sameAnalysisState(*floats, *whole));
    EXPECT_TRUE(sameAnalysisState(*ints, *wholeS16));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ChunkingTest,
                         ::testing::Values(SampleLayout::Real, SampleLayout::Iq),
                         [](const auto& info) {
                           return info.param == SampleLayout::Iq ? "Iq" : "Real";
                         });

// Each case runs in both layouts and with both sample types. Exactly one hop is fed per call, so
// each frame's hushed flag can be checked as soon as the frame is made.
TEST(DigitalSilence, HushesFramesFromAWindowOfZerosUntilTheWindowIsClearOfThem) {
  // Noise, then exact zeros for some hops (from a hop boundary), then noise again.
  const struct {
    const char* label;
    std::size_t hopsBefore;
    std::size_t zeroHops;
    bool hushes;
  } cases[] = {
      // A keyer's noise-free tone falls silent like this between its elements.
      {"zeros shorter than a window", 40, 5, false},
      {"a dropout", 40, 60, true},
      {"zeros before the first sample", 0, 60, true},
  };
  constexpr std::size_t hopsAfter = 40;
  for (const auto& c : cases) {
    for (const SampleLayout layout : {SampleLayout::Real, SampleLayout::Iq}) {
      for (const bool sixteenBits : {false, true}) {
        SCOPED_TRACE(std::string(c.label) + (layout == SampleLayout::Iq ? ", I/Q" : ", real") +
                     (sixteenBits ? ", 16-bit" : ", float"));
        DecoderPtr decoder = makeDecoder(layout);
        const std::size_t hop = decoder->geometry.hop;
        const std::size_t width = layout == SampleLayout::Iq ? 2 : 1;
        const std::size_t hops = c.hopsBefore + c.zeroHops + hopsAfter;
        // Rows are read back by frame number, so the whole run must fit in history_frames.
        ASSERT_LT(hops, static_cast<std::size_t>(decoder->history_frames))
            << "every row must still be kept";
        std::vector<float> samples = noise(hops * hop * width, 3);
        // The zeros start on a hop boundary and overwrite zeroHops whole hops of the noise.
        std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(c.hopsBefore * hop * width),
                    c.zeroHops * hop * width, 0.0f);
        const std::vector<std::int16_t> pcm = toPcm16(samples);
        // Frames are numbered from 1: frame f ends hop f - 1.
        const std::uint64_t zerosEnd = c.hopsBefore + c.zeroHops;
        float medianBefore = 0.0f;
        const std::uint64_t n = decoder->geometry.fft_size;
        for (std::uint64_t f = 1; f <= hops; ++f) {
          // This is the offset of hop f - 1 in the values. Since each call feeds exactly one hop,
          // frame_count must reach f.
          const std::size_t at = (f - 1) * hop * width;
          const int fed = sixteenBits ? process(decoder.get(), pcm.data() + at, hop)
                                      : process(decoder.get(), samples.data() + at, hop);
          ASSERT_EQ(fed, 1);
          ASSERT_EQ(decoder->frame_count, f);
          // Hushed once a window's length of zeros has come in (all its hops but the
          // part of one), until the frame's window holds none of them. After a band was heard,
          // or as one comes up out of the zeros, that is a gap in reception, which also hushes
          // the frames whose windows fall mostly quiet before it and those a window after it.
          const bool hushed =
              c.hushes && f >= c.hopsBefore + n / hop && f * hop < zerosEnd * hop + n;
          // nearGap spans frames from hopsBefore up to two windows past the last zero. Inside it,
          // only frames predicted hushed are checked, because the gap may hush its neighbours too;
          // outside it, every frame must be unhushed. For the dropout case, hushing runs from
          // frame 40 + n / hop while f * hop < 100 * hop + n.
          const bool nearGap =
              c.hushes && f + n / hop >= c.hopsBefore + n / hop && f * hop < zerosEnd * hop + 2 * n;
          if (hushed || !nearGap) {
            EXPECT_EQ(historyRowHushed(*decoder, f), hushed) << "frame " << f;
          }
          // medianBefore follows the band median through the noise. Hushed frames after that noise
          // must leave the median exactly where the noise left it.
          if (f <= c.hopsBefore) {
            medianBefore = decoder->band_median;
          } else if (hushed && c.hopsBefore > 0) {
            EXPECT_EQ(decoder->band_median, medianBefore) << "the median holds, frame " << f;
          }
        }
        // The zeros-first case has no noise before the zeros to set a median.
        EXPECT_TRUE(c.hopsBefore == 0 || medianBefore > 0.0f)
            << "the noise sets a median before the zeros";
      }
    }
  }
}

// 40 hops of noise plus 7 values leave a hop open; in I/Q that is 3 pairs, with one value never
// fed. The flush's zeros come right after the noise, yet no frame may be hushed.
TEST(DigitalSilence, TheFlushHushesNothing) {
  for (const SampleLayout layout : {SampleLayout::Real, SampleLayout::Iq}) {
    SCOPED_TRACE(layout == SampleLayout::Iq ? "I/Q" : "real");
    DecoderPtr decoder = makeDecoder(layout);
    const std::size_t width = layout == SampleLayout::Iq ? 2 : 1;
    feed(decoder.get(), noise(40 * decoder->geometry.hop * width + 7, 8),
         [] { return std::size_t{512}; });
    ASSERT_GT(decoder->band_median, 0.0f);
    ASSERT_EQ(kl_flush(decoder.get()), 1);
    ASSERT_LT(decoder->frame_count, static_cast<std::uint64_t>(decoder->history_frames));
    for (std::uint64_t f = 1; f <= decoder->frame_count; ++f)
      EXPECT_FALSE(historyRowHushed(*decoder, f)) << "frame " << f;
    EXPECT_EQ(decoder->band_median, 0.0f) << "the flush's silent frames clear the median as ever";
  }
}

// NaN and both infinities are stored as 0, and other values are clamped to [-1, 1]. A fresh
// decoder writes its first sample at ring index 0, so ring_i lines up with the input. The I/Q
// check puts the negated value in Q, NaN included.
TEST(SampleInput, FloatConversion) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> in{NAN, inf, -inf, 1.5f, -2.0f, 0.25f, -1.0f, 1.0f};
  const std::vector<float> stored{0.0f, 0.0f, 0.0f, 1.0f, -1.0f, 0.25f, -1.0f, 1.0f};
  DecoderPtr real(kl_new(nullptr));
  ASSERT_EQ(kl_process(real.get(), in.data(), in.size()), 1);
  for (std::size_t k = 0; k < in.size(); ++k)
    EXPECT_EQ(real->ring_i[k], stored[k]) << "sample " << k;

  DecoderPtr iq(kl_new_iq(nullptr));
  std::vector<float> pairs;
  for (float v : in) {
    pairs.push_back(v);
    pairs.push_back(-v);
  }
  ASSERT_EQ(kl_process_iq(iq.get(), pairs.data(), in.size()), 1);
  for (std::size_t k = 0; k < in.size(); ++k) {
    EXPECT_EQ(iq->ring_i[k], stored[k]) << "pair " << k;
    EXPECT_EQ(iq->ring_q[k], -stored[k]) << "pair " << k;
  }
}

// Values are divided by 32768, so -32768 gives exactly -1 and 32767 stays just under 1. The real
// ring is read straight from ring_i, while the I/Q ring is read through ringSample and compared
// with the scaled values.
TEST(SampleInput, SixteenBitConversion) {
  const std::vector<std::int16_t> in{-32768, 32767, 1, -1, 0, 16384};
  const std::vector<float> stored{
      -1.0f, 32767.0f / 32768.0f, 1.0f / 32768.0f, -1.0f / 32768.0f, 0.0f, 0.5f};
  DecoderPtr real(kl_new(nullptr));
  ASSERT_EQ(kl_process_s16(real.get(), in.data(), in.size()), 1);
  DecoderPtr iq(kl_new_iq(nullptr));
  std::vector<std::int16_t> pairs;
  for (std::int16_t v : in) {
    pairs.push_back(0);
    pairs.push_back(v);
  }
  ASSERT_EQ(kl_process_iq_s16(iq.get(), pairs.data(), in.size()), 1);
  for (std::size_t k = 0; k < in.size(); ++k) {
    EXPECT_EQ(real->ring_i[k], stored[k]);
    EXPECT_EQ(ringSample(*iq, k).i, 0.0f);
    EXPECT_EQ(ringSample(*iq, k).q, stored[k]);
  }
}

// 16-bit I/Q input is kept as it came and scaled in the window pass, unless float input or a
// retune put values into the ring that 16 bits cannot hold: every mix of the two, and silence,
// must analyse exactly as the same values given as floats.
TEST(SampleInput, SixteenBitInputAnalysesAsItsFloatValues) {
  // values holds the 16-bit samples divided by 32768, the exact floats the 16-bit entry must
  // analyse like.
  const Mix mix = keyedMorse(SampleLayout::Iq);
  const std::vector<std::int16_t> pcm = toPcm16(mix.samples);
  std::vector<float> values(pcm.size());
  for (std::size_t k = 0; k < pcm.size(); ++k) values[k] = static_cast<float>(pcm[k]) / 32768.0f;
  enum class Step { S16, Float, Silence, Retune };
  const struct {
    const char* label;
    std::vector<std::pair<Step, std::size_t>> steps;  // chunk sizes in fractions of 1/8 ring
  } cases[] = {
      {"16 bits only", {{Step::S16, 40}}},
      {"float, then 16 bits",
       {{Step::Float, 3}, {Step::S16, 5}, {Step::S16, 9}, {Step::Float, 1}, {Step::S16, 20}}},
      {"retune amid 16 bits",
       {{Step::S16, 12}, {Step::Retune, 0}, {Step::S16, 7}, {Step::S16, 12}}},
      {"silence",
       {{Step::S16, 3},
        {Step::Silence, 9},
        {Step::S16, 4},
        {Step::Float, 1},
        {Step::Silence, 8},
        {Step::S16, 9}}},
  };
  // Each case drives two I/Q decoders. ints gets each step as written, while floats gets float
  // values for the same span; silence and retune go to both. The two must agree in analysis state
  // after every step.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DecoderPtr ints = makeDecoder(SampleLayout::Iq);
    DecoderPtr floats = makeDecoder(SampleLayout::Iq);
    // Chunks are measured in eighths of fft_size. The extra 3 added at the take keeps chunk edges
    // off those eighths.
    const std::size_t eighth = static_cast<std::size_t>(ints->geometry.fft_size) / 8;
    // From the first keyed tone on, so that the ring is never all zeros.
    std::size_t done = static_cast<std::size_t>(0.3 * ints->geometry.sample_rate);
    for (const auto& [step, eighths] : c.steps) {
      // take is a pair count, clamped to the pairs left in the mix.
      const std::size_t take = std::min(eighths * eighth + 3, pcm.size() / 2 - done);
      switch (step) {
        case Step::S16:
          ASSERT_EQ(kl_process_iq_s16(ints.get(), pcm.data() + 2 * done, take), 1);
          break;
        case Step::Float:
          ASSERT_EQ(kl_process_iq(ints.get(), values.data() + 2 * done, take), 1);
          break;
        case Step::Silence:
          kl_input_silence(ints.get(), take);
          kl_input_silence(floats.get(), take);
          break;
        case Step::Retune:
          ASSERT_EQ(kl_retune_iq(ints.get(), 50.0, -1200.0f, 1200.0f), 1);
          ASSERT_EQ(kl_retune_iq(floats.get(), 50.0, -1200.0f, 1200.0f), 1);
          break;
      }
      // Silence and retune steps consume no input, so done moves only for sample steps.
      if (step == Step::S16 || step == Step::Float) {
        ASSERT_EQ(kl_process_iq(floats.get(), values.data() + 2 * done, take), 1);
        done += take;
      }
      EXPECT_TRUE(sameAnalysisState(*ints, *floats));
    }
    // The run must have made a fair number of frames without reaching the end of the mix.
    EXPECT_GT(ints->frame_count, 30u);
    EXPECT_LT(done, pcm.size() / 2);
  }
}

// Frame count and hop_fill follow samples / 510 and samples % 510, for zeros and noise alike. For
// example, 48000 samples give 94 frames with 60 samples left in the open hop.
TEST(SampleInput, OneFramePerHop) {
  // At 48 kHz one hop is 510 samples, whether the input is analysed (noise) or skipped (zeros).
  const struct {
    std::size_t samples;
    std::uint64_t frames;
  } cases[] = {{509, 0}, {510, 1}, {1020, 2}, {48000, 94}};
  for (const auto& c : cases) {
    for (bool zeros : {true, false}) {
      SCOPED_TRACE(std::to_string(c.samples) + (zeros ? " zeros" : " noise samples"));
      const std::vector<float> input =
          zeros ? std::vector<float>(c.samples, 0.0f) : noise(c.samples, 9);
      DecoderPtr decoder(kl_new(nullptr));
      ASSERT_EQ(kl_process(decoder.get(), input.data(), input.size()), 1);
      EXPECT_EQ(kl_get_frame_count(decoder.get()), c.frames);
      EXPECT_EQ(decoder->hop_fill, c.samples % 510);
    }
  }
}

// An empty call with a null pointer succeeds and makes no frame. It still fixes the input kind, so
// a spectrum row afterwards is refused with EINVAL.
TEST(SampleInput, ZeroLengthInputChangesNothingButTheInputKind) {
  DecoderPtr decoder(kl_new(nullptr));
  EXPECT_EQ(kl_process(decoder.get(), nullptr, 0), 1);
  EXPECT_EQ(kl_get_frame_count(decoder.get()), 0u);
  const std::vector<float> row(128, 1.0f);
  errno = 0;
  EXPECT_EQ(kl_process_spectrum(decoder.get(), row.data(), row.size()), 0);
  EXPECT_EQ(errno, EINVAL);
}

// Both decoders first take 300 samples or pairs, fewer than a hop, so no frame exists yet. Every
// case must fail with EINVAL and leave ring_pos, the real decoder's input kind and its frame count
// unchanged. In the 2^63 cases the value count, twice the pair count, does not fit in a 64-bit
// size_t.
TEST(SampleInput, BadInputIsRefusedWithNothingChanged) {
  DecoderPtr real(kl_new(nullptr));
  DecoderPtr iq(kl_new_iq(nullptr));
  const std::vector<float> samples = noise(700, 2);
  const std::vector<std::int16_t> pcm = toPcm16(samples);
  ASSERT_EQ(kl_process(real.get(), samples.data(), 300), 1);
  ASSERT_EQ(kl_process_iq(iq.get(), samples.data(), 300), 1);

  const struct {
    const char* label;
    int (*call)(keyloom_decoder*, keyloom_decoder*, const float*, const std::int16_t*);
  } cases[] = {
      {"null handle", [](keyloom_decoder*, keyloom_decoder*, const float* f,
                         const std::int16_t*) { return kl_process(nullptr, f, 10); }},
      {"real samples into I/Q", [](keyloom_decoder*, keyloom_decoder* q, const float* f,
                                   const std::int16_t*) { return kl_process(q, f, 10); }},
      {"16-bit real samples into I/Q",
       [](keyloom_decoder*, keyloom_decoder* q, const float*, const std::int16_t* s) {
         return kl_process_s16(q, s, 10);
       }},
      {"pairs into a real decoder", [](keyloom_decoder* r, keyloom_decoder*, const float* f,
                                       const std::int16_t*) { return kl_process_iq(r, f, 10); }},
      {"16-bit pairs into a real decoder",
       [](keyloom_decoder* r, keyloom_decoder*, const float*, const std::int16_t* s) {
         return kl_process_iq_s16(r, s, 10);
       }},
      {"null samples", [](keyloom_decoder* r, keyloom_decoder*, const float*,
                          const std::int16_t*) { return kl_process(r, nullptr, 10); }},
      {"null 16-bit pairs", [](keyloom_decoder*, keyloom_decoder* q, const float*,
                               const std::int16_t*) { return kl_process_iq_s16(q, nullptr, 1); }},
      {"2^63 pairs", [](keyloom_decoder*, keyloom_decoder* q, const float* f,
                        const std::int16_t*) { return kl_process_iq(q, f, std::size_t{1} << 63); }},
      {"2^63 16-bit pairs",
       [](keyloom_decoder*, keyloom_decoder* q, const float*, const std::int16_t* s) {
         return kl_process_iq_s16(q, s, std::size_t{1} << 63);
       }},
      {"spectrum row after samples",
       [](keyloom_decoder* r, keyloom_decoder*, const float* f, const std::int16_t*) {
         return kl_process_spectrum(r, f, 128);
       }},
      {"null spectrum row",
       [](keyloom_decoder* r, keyloom_decoder*, const float*, const std::int16_t*) {
         return kl_process_spectrum(r, nullptr, 128);
       }},
      {"null spectrum handle",
       [](keyloom_decoder*, keyloom_decoder*, const float* f, const std::int16_t*) {
         return kl_process_spectrum(nullptr, f, 128);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::uint64_t realPos = real->ring_pos;
    const std::uint64_t iqPos = iq->ring_pos;
    errno = 0;
    EXPECT_EQ(c.call(real.get(), iq.get(), samples.data(), pcm.data()), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(real->ring_pos, realPos);
    EXPECT_EQ(iq->ring_pos, iqPos);
    EXPECT_EQ(real->input_kind, 1);
    EXPECT_EQ(kl_get_frame_count(real.get()), 0u);
  }
  // Both decoders carry on as if nothing had happened.
  ASSERT_EQ(kl_process(real.get(), samples.data() + 300, 400), 1);
  // A decoder fed all 700 samples in one call must match the one that went through the refused
  // calls.
  DecoderPtr reference(kl_new(nullptr));
  ASSERT_EQ(kl_process(reference.get(), samples.data(), 700), 1);
  EXPECT_TRUE(sameAnalysisState(*real, *reference));
}

// A spectrum row must have the band's 128 bins. NaN, negative and infinite entries are stored as
// 0, and a row of only negative values is an idle frame. Wrong lengths, and samples after rows,
// are refused without adding frames until kl_reset clears the input kind.
TEST(SpectrumInput, RowsAreFramesOfTheBandLayout) {
  DecoderPtr decoder(kl_new(nullptr));
  std::vector<float> row(128, 0.0f);
  row[3] = NAN;
  row[4] = -5.0f;
  row[5] = INFINITY;
  row[6] = 2.0f;
  ASSERT_EQ(kl_process_spectrum(decoder.get(), row.data(), row.size()), 1);
  EXPECT_EQ(kl_get_frame_count(decoder.get()), 1u);
  const auto stored = historyRow(*decoder, 1);
  EXPECT_FALSE(historyRowIdle(*decoder, 1));
  EXPECT_EQ(stored[3], 0.0f);
  EXPECT_EQ(stored[4], 0.0f);
  EXPECT_EQ(stored[5], 0.0f);
  EXPECT_EQ(stored[6], 2.0f);

  const std::vector<float> silent(128, -1.0f);
  ASSERT_EQ(kl_process_spectrum(decoder.get(), silent.data(), silent.size()), 1);
  EXPECT_EQ(kl_get_frame_count(decoder.get()), 2u);
  EXPECT_TRUE(historyRowIdle(*decoder, 2));

  errno = 0;
  EXPECT_EQ(kl_process_spectrum(decoder.get(), row.data(), 127), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(kl_process_spectrum(decoder.get(), row.data(), 0), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(kl_process(decoder.get(), row.data(), 10), 0) << "samples after spectrum rows";
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(kl_get_frame_count(decoder.get()), 2u);

  ASSERT_EQ(kl_reset(decoder.get()), 1);
  EXPECT_EQ(kl_process(decoder.get(), row.data(), 10), 1) << "a reset accepts either kind again";
}

// On a fresh decoder the flush feeds 48000 zeros, which make 94 frames. With 100 samples pending,
// it first completes that hop as frame 1, which holds noise, then adds the 94. For spectrum input
// it adds 100 silent rows instead.
TEST(Flush, FeedsOneSecondOfSilenceAfterTheLastHop) {
  DecoderPtr fresh(kl_new(nullptr));
  ASSERT_EQ(kl_flush(fresh.get()), 1);
  EXPECT_EQ(kl_get_frame_count(fresh.get()), 94u) << "48000 zeros are 94 hops";

  DecoderPtr partial(kl_new(nullptr));
  const std::vector<float> samples = noise(100, 4);
  ASSERT_EQ(kl_process(partial.get(), samples.data(), samples.size()), 1);
  ASSERT_EQ(kl_flush(partial.get()), 1);
  EXPECT_EQ(kl_get_frame_count(partial.get()), 95u) << "the open hop is completed first";
  EXPECT_FALSE(historyRowIdle(*partial, 1));

  DecoderPtr spectrum(kl_new(nullptr));
  const std::vector<float> row(128, 1.0f);
  ASSERT_EQ(kl_process_spectrum(spectrum.get(), row.data(), row.size()), 1);
  ASSERT_EQ(kl_flush(spectrum.get()), 1);
  EXPECT_EQ(kl_get_frame_count(spectrum.get()), 101u)
      << "spectrum input ends with 100 silent frames";
}

// After kl_flush, every call that adds input, retunes or changes pins fails with EINVAL. Queries
// still work, and a second flush succeeds without adding frames. kl_reset reopens the decoder, and
// kl_flush refuses a null handle.
TEST(Flush, IsFinalUntilReset) {
  DecoderPtr decoder(kl_new(nullptr));
  ASSERT_EQ(kl_pin_frequency(decoder.get(), 600.0f), 1);
  ASSERT_EQ(kl_flush(decoder.get()), 1);
  const std::uint64_t frames = kl_get_frame_count(decoder.get());
  const std::vector<float> samples(600, 0.1f);
  const std::vector<float> row(128, 1.0f);

  errno = 0;
  EXPECT_EQ(kl_process(decoder.get(), samples.data(), samples.size()), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(kl_process_spectrum(decoder.get(), row.data(), row.size()), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(kl_pin_frequency(decoder.get(), 700.0f), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(kl_unpin_frequency(decoder.get()), 0);
  EXPECT_EQ(errno, EINVAL);
  keyloom_channel channel;
  EXPECT_EQ(kl_get_channel(decoder.get(), 0, &channel), 1) << "queries keep working";
  EXPECT_EQ(kl_flush(decoder.get()), 1);
  EXPECT_EQ(kl_get_frame_count(decoder.get()), frames) << "a second flush does nothing";

  DecoderPtr iq(kl_new_iq(nullptr));
  ASSERT_EQ(kl_flush(iq.get()), 1);
  errno = 0;
  EXPECT_EQ(kl_retune_iq(iq.get(), 10.0, -1200.0f, 1200.0f), 0);
  EXPECT_EQ(errno, EINVAL);

  ASSERT_EQ(kl_reset(decoder.get()), 1);
  EXPECT_EQ(kl_process(decoder.get(), samples.data(), samples.size()), 1);
  errno = 0;
  EXPECT_EQ(kl_flush(nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
}

// The flush moves the converged slot to DECODING with frames_in_state reset to 0, and leaves the
// unconverged slot NEW. It sets quiet_frames to 100 on both.
TEST(Flush, ConvergedNewChannelsStartDecoding) {
  DecoderPtr decoder(kl_new(nullptr));
  ASSERT_EQ(kl_pin_frequency(decoder.get(), 600.0f), 1);
  ASSERT_EQ(kl_pin_frequency(decoder.get(), 900.0f), 1);
  keyloom_slot* converged = decoder->active[0];
  keyloom_slot* acquiring = decoder->active[1];
  converged->stats.converged = 1;
  // Kept out of the final second of silence, so that only the flush itself moves them.
  converged->next_frame = UINT64_MAX;
  acquiring->next_frame = UINT64_MAX;
  ASSERT_EQ(kl_flush(decoder.get()), 1);
  EXPECT_EQ(converged->state, KL_SLOT_DECODING);
  EXPECT_EQ(converged->frames_in_state, 0);
  EXPECT_EQ(acquiring->state, KL_SLOT_NEW);
  EXPECT_EQ(converged->quiet_frames, 100);
  EXPECT_EQ(acquiring->quiet_frames, 100);
}

}  // namespace kestrune
