/*
 * Tests decoder construction through the public calls: the defaults that kl_config_init writes,
 * the FFT geometry and time constants derived from the sample rate and hop, the errno each
 * rejected setting fails with, the boundary values that still build, thread requests and null
 * handles. Case tables are run in loops, each case under SCOPED_TRACE with its label and each
 * building a fresh decoder held by DecoderPtr so it is deleted when the iteration ends. Invalid
 * cases are tagged real, I/Q or both and start from defaultConfig or iqConfig accordingly.
 */
#include "decoder_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using namespace kestrune::decoder_test;

// An absurd channel count must fail as ENOMEM, not abort inside the sanitizer's allocator.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace kestrune {

// A zero fft_size and hop are left for the decoder to choose: DerivesGeometryAndTimeConstants
// expects 6144 and 510 from these defaults at 48 kHz. The final call on nullptr passes only by
// returning.
TEST(Config, InitWritesDefaults) {
  keyloom_config config;
  kl_config_init(&config);
  EXPECT_EQ(config.sample_rate, 48000u);
  EXPECT_EQ(config.fft_size, 0u);
  EXPECT_EQ(config.hop, 0u);
  EXPECT_EQ(config.low_hz, 200.0f);
  EXPECT_EQ(config.high_hz, 1200.0f);
  EXPECT_EQ(config.max_channels, 32u);
  EXPECT_EQ(config.wpm, 0.0f);
  kl_config_init(nullptr);
}

namespace {

// The expected geometry and frame counts for one construction; timeScale is the hop in seconds
// over the nominal 0.010625 s.
struct GeometryCase {
  const char* label;
  bool iq;
  bool useDefaults;  // no configuration given
  std::uint32_t sampleRate;
  std::uint64_t fftSize;
  std::uint64_t hop;
  std::uint64_t bins;
  float firstBinHz;
  double timeScale;
  std::int32_t historyFrames;
  std::int32_t warmupFrames;
  std::int32_t medianPeriod;
  std::int32_t silenceLimit;
};

// At 48 kHz a 6144-point FFT gives 48000 / 6144 = 7.8125 Hz bins and a 510-sample hop gives
// 0.010625 s, so the scale is 1. Real input starts at bin 26 = 203.125 Hz and its 128 bins end at
// 1195.3125 Hz; I/Q starts at bin -154 = -1203.125 Hz with 308 bins. At 8 kHz, 1024 points and an
// 85-sample hop give the same bin width and hop time exactly.
const GeometryCase geometryCases[] = {
    {"48 kHz real defaults", false, true, 48000, 6144, 510, 128, 203.125f, 1.0, 200, 8, 32, 282},
    {"48 kHz I/Q defaults", true, true, 48000, 6144, 510, 308, -1203.125f, 1.0, 200, 8, 32, 282},
    {"8 kHz real", false, false, 8000, 1024, 85, 128, 203.125f, 1.0, 200, 8, 32, 282},
    // s = (469 / 44100) / 0.010625 = 1.000934...: the constants stay at their nominal counts.
    {"44.1 kHz real", false, false, 44100, 5644, 469, 128, 203.15379f, 469.0 / 44100.0 / 0.010625,
     200, 8, 32, 282},
};

}  // namespace

TEST(Config, DerivesGeometryAndTimeConstants) {
  for (const GeometryCase& c : geometryCases) {
    SCOPED_TRACE(c.label);
    keyloom_config config = defaultConfig();
    config.sample_rate = c.sampleRate;
    // With useDefaults no configuration is passed, and the case's sample rate must then equal the
    // 48 kHz default.
    DecoderPtr decoder(c.useDefaults ? (c.iq ? kl_new_iq(nullptr) : kl_new(nullptr))
                                     : (c.iq ? kl_new_iq(&config) : kl_new(&config)));
    ASSERT_TRUE(decoder);
    keyloom_geometry geometry;
    ASSERT_EQ(kl_get_geometry(decoder.get(), &geometry), 1);
    EXPECT_EQ(geometry.sample_rate, c.sampleRate);
    EXPECT_EQ(geometry.fft_size, c.fftSize);
    EXPECT_EQ(geometry.hop, c.hop);
    EXPECT_EQ(geometry.bin_count, c.bins);
    EXPECT_FLOAT_EQ(geometry.first_bin_hz, c.firstBinHz);
    EXPECT_FLOAT_EQ(geometry.bin_hz, static_cast<float>(c.sampleRate) / c.fftSize);
    EXPECT_FLOAT_EQ(geometry.hop_seconds, static_cast<float>(c.hop) / c.sampleRate);
    EXPECT_DOUBLE_EQ(decoder->time_scale, c.timeScale);
    EXPECT_EQ(decoder->history_frames, c.historyFrames);
    EXPECT_EQ(decoder->warmup_frames, c.warmupFrames);
    EXPECT_EQ(decoder->median_period, c.medianPeriod);
    EXPECT_EQ(decoder->silence_limit, c.silenceLimit);
    // The decay is 0.97 per nominal hop raised to the time scale; the expression repeats the
    // float-to-double-to-float path so an exact comparison is possible.
    EXPECT_EQ(decoder->power_decay,
              static_cast<float>(std::pow(static_cast<double>(0.97f), c.timeScale)));
    EXPECT_EQ(kl_get_frame_count(decoder.get()), 0u);
    EXPECT_EQ(kl_get_channel_count(decoder.get()), 0u);
  }
}

TEST(Config, BinEdgesAtDefaults) {
  DecoderPtr decoder(kl_new(nullptr));
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->first_bin, 26);
  const float last = decoder->geometry.first_bin_hz + 127 * decoder->geometry.bin_hz;
  EXPECT_FLOAT_EQ(last, 1195.3125f);
  DecoderPtr iq(kl_new_iq(nullptr));
  ASSERT_TRUE(iq);
  EXPECT_EQ(iq->first_bin, -154);
}

// A nominal count is divided by the scale and rounded to nearest, but never below one frame: 10 /
// 0.4706 = 21.25 gives 21, 23 / 0.4706 = 48.9 gives 49, and 0.1 / 0.4706 = 0.21 still gives 1.
TEST(Config, FramesScaleWithHop) {
  keyloom_config config = defaultConfig();
  config.hop = 240;  // 5 ms: s = 0.4706
  DecoderPtr decoder(kl_new(&config));
  ASSERT_TRUE(decoder);
  const struct {
    double nominal;
    std::int32_t frames;
  } cases[] = {{1, 2}, {2, 4}, {10, 21}, {23, 49}, {11, 23}, {141, 300}, {0.1, 1}};
  for (const auto& c : cases) EXPECT_EQ(kl_frames(decoder.get(), c.nominal), c.frames) << c.nominal;
}

namespace {

// Which constructor a case is tried with; Both runs it through kl_new and kl_new_iq.
enum class Kind { Real, Iq, Both };

struct InvalidCase {
  const char* label;
  Kind kind;
  void (*edit)(keyloom_config&);
  int error;
};

// Each edit changes one setting of the defaults. The I/Q limit is ±rate/2, here ±24000 Hz; a
// 240-sample hop is 5 ms and 960 is 20 ms at 48 kHz. SIZE_MAX / sizeof(keyloom_slot) + 1 makes the
// table size overflow size_t and fails as EINVAL, while 2^40 slots fit in the arithmetic but not
// in memory and fail as ENOMEM.
const InvalidCase invalidCases[] = {
    {"zero sample rate", Kind::Both, [](keyloom_config& c) { c.sample_rate = 0; }, EINVAL},
    {"NaN low edge", Kind::Both, [](keyloom_config& c) { c.low_hz = NAN; }, EINVAL},
    {"infinite high edge", Kind::Both, [](keyloom_config& c) { c.high_hz = INFINITY; }, EINVAL},
    {"negative low edge on real input", Kind::Real, [](keyloom_config& c) { c.low_hz = -1; },
     EINVAL},
    {"low edge below -rate/2", Kind::Iq, [](keyloom_config& c) { c.low_hz = -24001; }, EINVAL},
    {"low edge equal to high edge", Kind::Both, [](keyloom_config& c) { c.low_hz = 1200; }, EINVAL},
    {"high edge above rate/2", Kind::Both, [](keyloom_config& c) { c.high_hz = 24001; }, EINVAL},
    {"no channels", Kind::Both, [](keyloom_config& c) { c.max_channels = 0; }, EINVAL},
    {"channel table overflows memory", Kind::Both,
     [](keyloom_config& c) { c.max_channels = SIZE_MAX / sizeof(keyloom_slot) + 1; }, EINVAL},
    {"wpm 4.9", Kind::Both, [](keyloom_config& c) { c.wpm = 4.9f; }, EINVAL},
    {"wpm 80.5", Kind::Both, [](keyloom_config& c) { c.wpm = 80.5f; }, EINVAL},
    {"negative wpm", Kind::Both, [](keyloom_config& c) { c.wpm = -1; }, EINVAL},
    {"NaN wpm", Kind::Both, [](keyloom_config& c) { c.wpm = NAN; }, EINVAL},
    {"odd FFT size", Kind::Both, [](keyloom_config& c) { c.fft_size = 6143; }, EINVAL},
    {"FFT size below 64", Kind::Both,
     [](keyloom_config& c) {
       // At 8 kHz a 40-sample hop is exactly 5 ms, so only the FFT size is out of range.
       c.sample_rate = 8000;
       c.fft_size = 62;
       c.hop = 40;
     },
     EINVAL},
    {"FFT size above 2^31 - 1", Kind::Both,
     [](keyloom_config& c) { c.fft_size = UINT64_C(1) << 31; }, EINVAL},
    {"hop shorter than 5 ms", Kind::Both, [](keyloom_config& c) { c.hop = 239; }, EINVAL},
    {"hop longer than 20 ms", Kind::Both, [](keyloom_config& c) { c.hop = 961; }, EINVAL},
    {"hop longer than the window", Kind::Both,
     [](keyloom_config& c) {
       // A 258-sample hop is 5.375 ms at 48 kHz, inside the hop limits, so only its exceeding the
       // 256-point window is wrong.
       c.fft_size = 256;
       c.hop = 258;
     },
     EINVAL},
    {"band of 25 bins", Kind::Both,
     [](keyloom_config& c) {
       c.low_hz = 200;
       c.high_hz = 400;
     },
     EINVAL},
    {"channel table too large to allocate", Kind::Both,
     [](keyloom_config& c) { c.max_channels = UINT64_C(1) << 40; }, ENOMEM},
};

// The last row also shows a single channel is enough, where zero is rejected.
const keyloom_config validEdits[] = {
    // wpm 0 and 5 are accepted; so are a 5 ms and a 20 ms hop.
    {48000, 0, 0, 200.0f, 1200.0f, 32, 0.0f},  {48000, 0, 0, 200.0f, 1200.0f, 32, 5.0f},
    {48000, 0, 0, 200.0f, 1200.0f, 32, 80.0f}, {48000, 0, 240, 200.0f, 1200.0f, 32, 0.0f},
    {48000, 0, 960, 200.0f, 1200.0f, 1, 0.0f},
};

}  // namespace

// errno is cleared before each call so a value left by an earlier case cannot pass for the
// expected code; kl_delete on the null result is allowed, as NullHandlesAreRefusedOrIgnored
// checks.
TEST(Config, InvalidConfigurationsFailWithTheirCode) {
  for (const InvalidCase& c : invalidCases) {
    for (bool iq : {false, true}) {
      if ((c.kind == Kind::Real && iq) || (c.kind == Kind::Iq && !iq)) continue;
      SCOPED_TRACE(std::string(c.label) + (iq ? " (I/Q)" : " (real)"));
      keyloom_config config = iq ? iqConfig() : defaultConfig();
      c.edit(config);
      errno = 0;
      keyloom_decoder* decoder = iq ? kl_new_iq(&config) : kl_new(&config);
      EXPECT_EQ(decoder, nullptr);
      EXPECT_EQ(errno, c.error);
      kl_delete(decoder);
    }
  }
}

TEST(Config, BoundaryConfigurationsAreAccepted) {
  for (const keyloom_config& config : validEdits) {
    DecoderPtr decoder(kl_new(&config));
    EXPECT_TRUE(decoder) << "wpm " << config.wpm << " hop " << config.hop;
  }
  // The same negative low edge fails for real input in invalidCases.
  keyloom_config iq = iqConfig(-1.0f, 1200.0f);
  DecoderPtr iqDecoder(kl_new_iq(&iq));
  EXPECT_TRUE(iqDecoder) << "a negative low edge is fine for I/Q";
}

// Requests of zero or one thread both yield one thread; any larger request fails with ENOTSUP, and
// a null handle reports zero threads.
TEST(Config, ThreadRequests) {
  for (std::size_t threads : {0u, 1u}) {
    DecoderPtr real(kl_new_with_threads(nullptr, threads));
    DecoderPtr iq(kl_new_iq_with_threads(nullptr, threads));
    ASSERT_TRUE(real);
    ASSERT_TRUE(iq);
    EXPECT_EQ(kl_get_thread_count(real.get()), 1u);
    EXPECT_EQ(kl_get_thread_count(iq.get()), 1u);
  }
  errno = 0;
  EXPECT_EQ(kl_new_with_threads(nullptr, 2), nullptr);
  EXPECT_EQ(errno, ENOTSUP);
  errno = 0;
  EXPECT_EQ(kl_new_iq_with_threads(nullptr, 8), nullptr);
  EXPECT_EQ(errno, ENOTSUP);
  EXPECT_EQ(kl_get_thread_count(nullptr), 0u);
}

// Getters and kl_reset refuse a null handle with EINVAL, while kl_delete ignores one.
TEST(Config, NullHandlesAreRefusedOrIgnored) {
  keyloom_geometry geometry;
  errno = 0;
  EXPECT_EQ(kl_get_geometry(nullptr, &geometry), 0);
  EXPECT_EQ(errno, EINVAL);
  DecoderPtr decoder(kl_new(nullptr));
  errno = 0;
  EXPECT_EQ(kl_get_geometry(decoder.get(), nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(kl_reset(nullptr), 0);
  EXPECT_EQ(errno, EINVAL);
  kl_delete(nullptr);
}

}  // namespace kestrune
