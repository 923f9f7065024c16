/*
 * Drives I/Q decoders through the C interface and checks reset and retune, partly by reading the
 * decoder's internal fields. The helpers build reproducible seeded noise or a phase-continuous
 * tone as interleaved I/Q pairs, feed them with kl_process_iq and list channel ids in list order.
 * Many tests run a second decoder on the same input as a reference and compare the two with
 * sameAnalysisState. That way a reset, or a retune that is refused or has no effect, must leave
 * the same analysis as a decoder that never had one. Bin n of the default I/Q band sits at
 * -1203.125 + n × 7.8125 Hz.
 */
#include "decoder_fixture.h"
#include "test_signal/signal_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace kestrune {

using namespace kestrune::decoder_test;
using namespace kestrune::test_signal;

namespace {

// Rate at which the tone and noise helpers generate pairs.
constexpr double rate = 48000.0;
// Bin spacing the tests assume for the default I/Q decoder; 48000 / 6144 = 7.8125.
constexpr double binHz = 7.8125;
// The default band has 308 bins from here, so bin 154 lies at 0 Hz and bin 307 at 1195.3125 Hz.
constexpr double iqFirstBinHz = -1203.125;

// For example, bin 100 is -1203.125 + 781.25 = -421.875 Hz.
double iqBinHz(int bin) { return iqFirstBinHz + bin * binHz; }

// A complex tone whose frequency can change without a phase jump.
class ToneSource {
 public:
  explicit ToneSource(double frequencyHz) : frequency(frequencyHz) {}
  void retune(double frequencyHz) { frequency = frequencyHz; }
  std::vector<float> next(std::size_t pairs) {
    std::vector<float> out(2 * pairs);
    for (std::size_t k = 0; k < pairs; ++k) {
      out[2 * k] = static_cast<float>(0.5 * std::cos(phase));
      out[2 * k + 1] = static_cast<float>(0.5 * std::sin(phase));
      // The phase steps by 2π·f/rate per pair; fmod keeps it from growing without limit over long
      // runs.
      phase = std::fmod(phase + 2.0 * std::numbers::pi * frequency / rate, 2.0 * std::numbers::pi);
    }
    return out;
  }

 private:
  double frequency;
  double phase = 0.0;
};

// Builds a mix with no stations, only noise, lasting pairs / rate seconds so it yields the
// requested pair count. Different seeds give different blocks.
std::vector<float> noisePairs(std::size_t pairs, std::uint64_t seed) {
  MixSetup setup;
  setup.layout = SampleLayout::Iq;
  setup.seconds = static_cast<double>(pairs) / rate;
  setup.noise = Noise{0.0, 0.1};
  setup.seed = seed;
  return synthesize(setup).samples;
}

void feedPairs(keyloom_decoder* decoder, const std::vector<float>& pairs) {
  // The vector is interleaved, so half its size is the pair count; a failed ASSERT returns from
  // this helper only.
  ASSERT_EQ(kl_process_iq(decoder, pairs.data(), pairs.size() / 2), 1);
}

// Ids come back in channel-list order, so the tests can compare whole vectors.
std::vector<std::uint64_t> channelIds(const keyloom_decoder* decoder) {
  std::vector<std::uint64_t> ids;
  for (std::size_t i = 0; i < kl_get_channel_count(decoder); ++i) {
    keyloom_channel channel;
    EXPECT_EQ(kl_get_channel(decoder, i, &channel), 1);
    ids.push_back(channel.id);
  }
  return ids;
}

}  // namespace

TEST(Reset, ReturnsToAFreshDecoderButKeepsIds) {
  DecoderPtr decoder(kl_new_iq(nullptr));
  feedPairs(decoder.get(), noisePairs(3000, 1));
  ASSERT_EQ(kl_pin_frequency(decoder.get(), 100.0f), 1);
  ASSERT_EQ(kl_pin_frequency(decoder.get(), 300.0f), 1);
  ASSERT_EQ(kl_flush(decoder.get()), 1);

  // After reset, counts, state and ring must match a new decoder: ring position and hop fill at 0,
  // every ring value zero, all 200 idle flags set, and zero_run equal to fft_size.
  ASSERT_EQ(kl_reset(decoder.get()), 1);
  EXPECT_EQ(kl_get_frame_count(decoder.get()), 0u);
  EXPECT_EQ(kl_get_channel_count(decoder.get()), 0u);
  EXPECT_EQ(kl_get_state(decoder.get()), KL_STATE_ACQUIRING);
  EXPECT_EQ(decoder->ring_pos, 0u);
  EXPECT_EQ(decoder->hop_fill, 0u);
  EXPECT_EQ(decoder->zero_run, decoder->geometry.fft_size);
  EXPECT_TRUE(
      std::all_of(decoder->ring_i, decoder->ring_i + 6144, [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(std::all_of(decoder->idle_flags, decoder->idle_flags + 200,
                          [](std::uint8_t v) { return v == 1; }));

  ASSERT_EQ(kl_pin_frequency(decoder.get(), 100.0f), 1);
  // The pins at 100 and 300 Hz took ids 1 and 2, so the first pin after reset must get 3 rather
  // than restarting at 1.
  EXPECT_EQ(channelIds(decoder.get()), std::vector<std::uint64_t>{3})
      << "ids continue after a reset";

  // A reset decoder analyses exactly like a new one.
  DecoderPtr fresh(kl_new_iq(nullptr));
  ASSERT_EQ(kl_pin_frequency(fresh.get(), 100.0f), 1);
  const auto input = noisePairs(5000, 2);
  feedPairs(decoder.get(), input);
  feedPairs(fresh.get(), input);
  // The reset decoder and a new one get identical pins and input, so any leftover from before the
  // reset shows up as a difference.
  EXPECT_TRUE(sameAnalysisState(*decoder, *fresh));
}

TEST(Retune, RealInputDecodersCannotRetune) {
  DecoderPtr decoder(kl_new(nullptr));
  // errno is cleared first, so the EINVAL seen can only come from this call.
  errno = 0;
  EXPECT_EQ(kl_retune_iq(decoder.get(), 0.0, 200.0f, 1200.0f), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(kl_retune_iq(nullptr, 0.0, 200.0f, 1200.0f), 0);
  EXPECT_EQ(errno, EINVAL);
}

// Each refused retune must return 0 with EINVAL and leave the decoder exactly like a reference
// that was never retuned. The 0 to 200 Hz case is 200 / 7.8125 = 25.6 bins, under the 32-bin
// minimum, and 24001 lies above rate/2 = 24000.
TEST(Retune, RefusedRetunesChangeNothing) {
  const struct {
    const char* label;
    double shift;
    float low;
    float high;
  } cases[] = {
      {"shift above the sample rate", 48000.5, -1200.0f, 1200.0f},
      {"shift below minus the sample rate", -48001.0, -1200.0f, 1200.0f},
      {"shift not a number", NAN, -1200.0f, 1200.0f},
      {"NaN low edge", 10.0, NAN, 1200.0f},
      {"NaN high edge", 10.0, -1200.0f, NAN},
      {"low edge at the high edge", 10.0, 500.0f, 500.0f},
      {"band of fewer than 32 bins", 10.0, 0.0f, 200.0f},
      {"high edge above rate/2", 10.0, -1200.0f, 24001.0f},
  };
  const auto before = noisePairs(4000, 3);
  const auto after = noisePairs(4000, 4);
  // The reference gets the same pin and both noise blocks with no retune in between; each case
  // must end with its analysis state and frequency.
  DecoderPtr reference(kl_new_iq(nullptr));
  ASSERT_EQ(kl_pin_frequency(reference.get(), 250.0f), 1);
  feedPairs(reference.get(), before);
  feedPairs(reference.get(), after);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DecoderPtr decoder(kl_new_iq(nullptr));
    ASSERT_EQ(kl_pin_frequency(decoder.get(), 250.0f), 1);
    feedPairs(decoder.get(), before);
    errno = 0;
    EXPECT_EQ(kl_retune_iq(decoder.get(), c.shift, c.low, c.high), 0);
    EXPECT_EQ(errno, EINVAL);
    feedPairs(decoder.get(), after);
    EXPECT_TRUE(sameAnalysisState(*decoder, *reference));
    // The default -1200 to 1200 Hz band keeps its 308 bins after any refused retune.
    EXPECT_EQ(decoder->bins, 308);
    EXPECT_EQ(kl_get_frequency(decoder.get()), kl_get_frequency(reference.get()));
  }
}

TEST(Retune, ZeroShiftOnTheSameBandChangesNothing) {
  const auto before = noisePairs(4000, 5);
  const auto after = noisePairs(4000, 6);
  DecoderPtr reference(kl_new_iq(nullptr));
  DecoderPtr decoder(kl_new_iq(nullptr));
  for (keyloom_decoder* d : {reference.get(), decoder.get()}) {
    ASSERT_EQ(kl_pin_frequency(d, -250.0f), 1);
    feedPairs(d, before);
  }
  // An accepted retune with no shift and the same band returns 1 but must not disturb the
  // analysis.
  ASSERT_EQ(kl_retune_iq(decoder.get(), 0.0, -1200.0f, 1200.0f), 1);
  feedPairs(reference.get(), after);
  feedPairs(decoder.get(), after);
  EXPECT_TRUE(sameAnalysisState(*decoder, *reference));
  EXPECT_EQ(kl_get_frequency(decoder.get()), kl_get_frequency(reference.get()));
}

TEST(Retune, WholeBinShiftKeepsTheToneContinuous) {
  const int bin = 100;
  // Three whole bins, 23.4375 Hz, move the pinned channel from bin 100 to 103 with no fractional
  // remainder.
  const double shift = 3 * binHz;
  ToneSource source(iqBinHz(bin));
  DecoderPtr decoder(kl_new_iq(nullptr));
  ASSERT_EQ(kl_pin_frequency(decoder.get(), static_cast<float>(iqBinHz(bin))), 1);
  // 14 × 510 pairs fill the history; in these tests each further 510 pairs adds one frame, as
  // frames + 1 below shows.
  feedPairs(decoder.get(), source.next(14 * 510));
  const std::uint64_t frames = decoder->frame_count;
  EXPECT_EQ(peakBin(historyRow(*decoder, frames)), static_cast<std::size_t>(bin));

  ASSERT_EQ(kl_retune_iq(decoder.get(), shift, -1200.0f, 1200.0f), 1);
  EXPECT_FLOAT_EQ(kl_get_frequency(decoder.get()), static_cast<float>(iqBinHz(bin + 3)));
  // The retune shifts rows already stored in the history, not only rows computed afterwards.
  EXPECT_EQ(peakBin(historyRow(*decoder, frames)), static_cast<std::size_t>(bin + 3))
      << "stored rows move with the signals";

  // The tone moves up by the same shift, so it stays at the channel's new bin 103.
  source.retune(iqBinHz(bin) + shift);
  feedPairs(decoder.get(), source.next(510));
  const auto row = historyRow(*decoder, frames + 1);
  ASSERT_EQ(peakBin(row), static_cast<std::size_t>(bin + 3));

  // The rotated ring holds the shifted tone as if it had always been there.
  DecoderPtr reference(kl_new_iq(nullptr));
  ToneSource shifted(iqBinHz(bin + 3));
  feedPairs(reference.get(), shifted.next(15 * 510));
  const auto expected = historyRow(*reference, frames + 1);
  // Checks bins 94 to 112 around the tone, to within 1e-4 of the peak, against a decoder that only
  // ever heard the shifted tone.
  for (int i = bin - 6; i <= bin + 12; ++i)
    EXPECT_NEAR(row[i], expected[i], 1e-4f * expected[bin + 3]) << "bin " << i;
}

// A quarter-bin shift cannot move a channel on its own, so the remainder is carried in
// bin_residue. Per the expected bins, the channel moves once half a bin has built up, and after
// four quarters the whole bin has been applied and the residue is 0.
TEST(Retune, FractionalShiftsAccumulate) {
  DecoderPtr decoder(kl_new_iq(nullptr));
  ASSERT_EQ(kl_pin_frequency(decoder.get(), static_cast<float>(iqBinHz(100))), 1);
  const int expectedBins[] = {100, 101, 101, 101};
  for (int step = 0; step < 4; ++step) {
    ASSERT_EQ(kl_retune_iq(decoder.get(), binHz / 4.0, -1200.0f, 1200.0f), 1);
    EXPECT_EQ(decoder->active[0]->bin, expectedBins[step])
        << "after " << step + 1 << " quarter bins";
  }
  EXPECT_DOUBLE_EQ(decoder->bin_residue, 0.0);
}

TEST(Retune, NewBandWidthReallocatesAndKeepsSignalsInPlace) {
  ToneSource source(iqBinHz(180));
  DecoderPtr decoder(kl_new_iq(nullptr));
  // The pin at 0.0001 Hz snaps to a bin, so after the retune it reads back as exactly 0 Hz.
  ASSERT_EQ(kl_pin_frequency(decoder.get(), 0.0001f), 1);
  feedPairs(decoder.get(), source.next(20 * 510));
  const std::uint64_t frames = decoder->frame_count;

  // The -1000 to 1500 Hz band gives 2500 / 7.8125 = 320 bins. The buffers are sized again while
  // signals keep their absolute frequency, so 203.125 Hz, (203.125 + 1000) / 7.8125, lands on bin
  // 154.
  ASSERT_EQ(kl_retune_iq(decoder.get(), 0.0, -1000.0f, 1500.0f), 1);
  keyloom_geometry geometry;
  ASSERT_EQ(kl_get_geometry(decoder.get(), &geometry), 1);
  EXPECT_EQ(geometry.bin_count, 320u);
  EXPECT_FLOAT_EQ(geometry.first_bin_hz, -1000.0f);
  EXPECT_FLOAT_EQ(kl_get_frequency(decoder.get()), 0.0f);
  // Bin 180 of the old band (203.125 Hz) is bin 154 of the new one.
  EXPECT_EQ(peakBin(historyRow(*decoder, frames)), 154u);
  feedPairs(decoder.get(), source.next(2 * 510));
  EXPECT_EQ(peakBin(historyRow(*decoder, frames + 2)), 154u);
}

// Channels must stay 10 bins inside the band edges: of 308 bins, 10 through 297 are kept and 9 or
// 298 are removed. The channel pinned second holds the lock, so removing it leaves no selection
// and the state drops to acquiring; the bin-150 channel survives every shift.
TEST(Retune, ChannelsNearTheNewEdgesAreRemoved) {
  const struct {
    const char* label;
    int bin;
    double shiftBins;
    bool kept;
  } cases[] = {
      {"moves to bin 10", 20, -10, true},
      {"moves to bin 9", 20, -11, false},
      {"moves to bin 297", 290, 7, true},
      {"moves to bin 298", 290, 8, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DecoderPtr decoder(kl_new_iq(nullptr));
    ASSERT_EQ(kl_pin_frequency(decoder.get(), static_cast<float>(iqBinHz(150))), 1);
    ASSERT_EQ(kl_pin_frequency(decoder.get(), static_cast<float>(iqBinHz(c.bin))), 1);
    ASSERT_EQ(kl_retune_iq(decoder.get(), c.shiftBins * binHz, -1200.0f, 1200.0f), 1);
    const std::vector<std::uint64_t> expected =
        c.kept ? std::vector<std::uint64_t>{1, 2} : std::vector<std::uint64_t>{1};
    EXPECT_EQ(channelIds(decoder.get()), expected);
    EXPECT_EQ(kl_get_state(decoder.get()), c.kept ? KL_STATE_LOCKED_PAUSED : KL_STATE_ACQUIRING)
        << "a removed selection is cleared";
  }
}

// A 3000 Hz shift moves everything outside the 2400 Hz wide band. Channels, selection, band
// median, both rings and the idle flags must return to their starting values, as after a reset.
TEST(Retune, ShiftBeyondTheBandClearsEverything) {
  DecoderPtr decoder(kl_new_iq(nullptr));
  ASSERT_EQ(kl_pin_frequency(decoder.get(), 100.0f), 1);
  feedPairs(decoder.get(), noisePairs(8000, 7));
  ASSERT_EQ(kl_retune_iq(decoder.get(), 3000.0, -1200.0f, 1200.0f), 1);
  EXPECT_EQ(kl_get_channel_count(decoder.get()), 0u);
  EXPECT_EQ(kl_get_frequency(decoder.get()), -1.0f);
  EXPECT_EQ(decoder->zero_run, decoder->geometry.fft_size);
  EXPECT_EQ(decoder->band_median, 0.0f);
  EXPECT_TRUE(
      std::all_of(decoder->ring_i, decoder->ring_i + 6144, [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(
      std::all_of(decoder->ring_q, decoder->ring_q + 6144, [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(std::all_of(decoder->idle_flags, decoder->idle_flags + 200,
                          [](std::uint8_t v) { return v == 1; }));
}

}  // namespace kestrune
