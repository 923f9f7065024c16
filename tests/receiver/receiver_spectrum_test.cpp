// The receiver's waterfall and band-scope rows: layout per rate, rows against an independent
// double-precision transform, timing of rows and narrowing by a waterfall range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "fake_inputs.h"
#include "receiver/receiver.h"
#include "test_signal/pcm.h"
#include "test_signal/signal_mix.h"

namespace kestrune {
namespace {

using namespace kestrune::test_signal;

bool iqMode(ReceiverMode mode) {
  return mode != ReceiverMode::Audio && mode != ReceiverMode::TciAudio;
}

// A receiver running a capture that delivers nothing; the tests feed `analyze` themselves.
class SpectrumReceiver {
 public:
  // Device -1 and an empty capture script mean nothing ever arrives on its own; each row a test
  // checks comes from its own `analyze` call.
  SpectrumReceiver(ReceiverMode mode, int rate) {
    receiver.start(
        -1, mode, std::nullopt, 32, AudioSource::RecordingDevice, L"", rate,
        std::make_unique<FakeCapture>(std::make_shared<FakeCaptureScript>(), iqMode(mode) ? 2 : 1));
  }
  // Declared before `receiver` so that the pointer handed to its inputs names a live object when
  // `receiver` is built; swapping the two members would pass a pointer to an object not yet built.
  FakeSoundCards cards;
  Receiver receiver{
      ReceiverInputs{.soundCards = &cards, .openDesktopAudio = {}, .openApplicationAudio = {}}};
};

struct LayoutCase {
  ReceiverMode mode;
  int rate;
  int fftSize;
  int hop;
  WaterfallBins bins;
};

TEST(SpectrumLayout, FollowsTheRateAndMode) {
  const LayoutCase cases[] = {
      {ReceiverMode::Audio, 8000, 512, 85, {6, 187, 15.625}},
      {ReceiverMode::Audio, 11025, 1024, 118, {9, 271, 11025.0 / 1024}},
      {ReceiverMode::Audio, 16000, 1024, 171, {6, 187, 15.625}},
      {ReceiverMode::Audio, 22050, 2048, 235, {9, 271, 22050.0 / 2048}},
      {ReceiverMode::Audio, 32000, 2048, 341, {6, 187, 15.625}},
      {ReceiverMode::Audio, 44100, 4096, 470, {9, 271, 44100.0 / 4096}},
      {ReceiverMode::Audio, 48000, 4096, 512, {8, 249, 11.71875}},
      {ReceiverMode::Audio, 96000, 8192, 1024, {8, 249, 11.71875}},
      {ReceiverMode::Audio, 176400, 16384, 1882, {9, 271, 176400.0 / 16384}},
      {ReceiverMode::TciAudio, 12000, 1024, 128, {8, 249, 11.71875}},
      {ReceiverMode::SdrConsole, 8000, 512, 85, {-256, 512, 15.625}},
      {ReceiverMode::SdrConsole, 48000, 4096, 512, {-2048, 4096, 11.71875}},
      {ReceiverMode::TciIq, 192000, 16384, 2048, {-8192, 16384, 11.71875}},
      {ReceiverMode::TciIq, 384000, 32768, 4096, {-16384, 32768, 11.71875}},
      {ReceiverMode::TciIq, 250000, 16384, 2667, {-8192, 16384, 250000.0 / 16384}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)) + " rate " +
                 std::to_string(c.rate));
    SpectrumReceiver s(c.mode, c.rate);
    EXPECT_EQ(s.receiver.fftSize, c.fftSize);
    EXPECT_EQ(s.receiver.hop, c.hop);
    // With no waterfall range set, the waterfall covers the whole layout.
    EXPECT_EQ(s.receiver.fullBins, c.bins);
    EXPECT_EQ(s.receiver.waterfallBins, c.bins);
    const std::size_t channels = iqMode(c.mode) ? 2 : 1;
    // Buffers hold interleaved samples, hence one entry per channel per frame.
    EXPECT_EQ(s.receiver.block.size(), static_cast<std::size_t>(c.hop) * channels);
    EXPECT_EQ(s.receiver.fftInput.size(), static_cast<std::size_t>(c.fftSize) * channels);
  }
}

struct RangeCase {
  WaterfallRange range;
  int firstBin;
  int binCount;
};

// The first bin is floor(low / binHz) and the last ceil(high / binHz), clipped to the full layout:
// 500 Hz gives 42 (42.67), 1500 Hz exactly bin 128, so 87 bins. A low end not below the high end,
// a NaN, or a range wholly outside the band gives zero bins.
TEST(SpectrumLayout, AWaterfallRangeNarrowsTheRows) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const RangeCase audio[] = {
      {{500.0, 1500.0}, 42, 87},   {{1500.0, 500.0}, 128, 0},
      {{1000.0, 1000.0}, 85, 0},   {{5000.0, 6000.0}, 426, 0},
      {{0.0, 50.0}, 8, 0},         {{-100.0, 1e9}, 8, 249},
      {{2900.0, 3100.0}, 247, 10}, {{1e12, 2e12}, std::numeric_limits<int>::max(), 0},
      {{nan, 1000.0}, 8, 0},
  };
  SpectrumReceiver s(ReceiverMode::Audio, 48000);
  for (const RangeCase& c : audio) {
    SCOPED_TRACE(std::to_string(c.range.lowHz) + ".." + std::to_string(c.range.highHz));
    s.receiver.setWaterfallRange(c.range);
    EXPECT_EQ(s.receiver.waterfallBins.firstBin, c.firstBin);
    EXPECT_EQ(s.receiver.waterfallBins.binCount, c.binCount);
    EXPECT_EQ(s.receiver.waterfallBins.binHz, 11.71875);
  }

  // Here -1000 Hz floors to -86 and 1000 Hz ceils to 86, giving 173 bins; -200000 Hz clips to
  // -8192 and -90000 Hz ceils to -7680, giving 513.
  SpectrumReceiver iq(ReceiverMode::TciIq, 192000);
  iq.receiver.setWaterfallRange({-1000.0, 1000.0});
  EXPECT_EQ(iq.receiver.waterfallBins, (WaterfallBins{-86, 173, 11.71875}));
  iq.receiver.setWaterfallRange({-200000.0, -90000.0});
  EXPECT_EQ(iq.receiver.waterfallBins, (WaterfallBins{-8192, 513, 11.71875}));
}

// A range set on a stopped receiver is kept, is applied when `start` builds the layout, and
// outlives `stop`.
TEST(SpectrumLayout, ARangeSetBeforeStartAppliesToTheNewLayout) {
  FakeSoundCards cards;
  Receiver receiver{
      ReceiverInputs{.soundCards = &cards, .openDesktopAudio = {}, .openApplicationAudio = {}}};
  receiver.setWaterfallRange({500.0, 1500.0});
  EXPECT_EQ(receiver.waterfallBins, WaterfallBins{});
  receiver.start(-1, ReceiverMode::Audio, std::nullopt, 32, AudioSource::RecordingDevice, L"",
                 48000, std::make_unique<FakeCapture>(std::make_shared<FakeCaptureScript>(), 1));
  EXPECT_EQ(receiver.waterfallBins, (WaterfallBins{42, 87, 11.71875}));
  receiver.stop();
  EXPECT_EQ(receiver.waterfallBins, (WaterfallBins{42, 87, 11.71875}));
}

TEST(SpectrumRows, AppearAfterOneWindowThenEveryHop) {
  SpectrumReceiver s(ReceiverMode::Audio, 48000);
  Receiver& r = s.receiver;
  const std::vector<std::int16_t> silence(8192, 0);
  // Both row lists are cleared first, so the return value counts only rows made by this call while
  // the analyzer's sample history carries over.
  const auto feed = [&](std::uint64_t frames) {
    r.scopeRows.clear();
    r.waterfallRows.clear();
    r.analyze(silence.data(), frames, 1);
    return r.scopeRows.size();
  };
  // The first row needs one full 4096-frame window (100 + 3995 + 1); after that a row comes every
  // 512-frame hop.
  EXPECT_EQ(feed(100), 0u);
  EXPECT_EQ(feed(3995), 0u);
  EXPECT_EQ(feed(1), 1u);
  EXPECT_EQ(r.waterfallRows.size(), 249u);
  EXPECT_EQ(feed(511), 0u);
  EXPECT_EQ(feed(1), 1u);
  EXPECT_EQ(feed(5 * 512), 5u);
  EXPECT_EQ(r.waterfallRows.size(), 5u * 249u);
  // Silence is level 0 everywhere.
  EXPECT_TRUE(std::all_of(r.waterfallRows.begin(), r.waterfallRows.end(),
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(r.scopeRow.begin(), r.scopeRow.end(), [](float v) { return v == 0; }));

  // A fresh receiver given 4096 frames at once makes one row pair.
  SpectrumReceiver fresh(ReceiverMode::Audio, 48000);
  fresh.receiver.analyze(silence.data(), 4096, 1);
  EXPECT_EQ(fresh.receiver.scopeRows.size(), 1u);

  // An empty range gives no waterfall bytes while the scope goes on.
  r.setWaterfallRange({1500.0, 500.0});
  EXPECT_EQ(feed(512), 1u);
  EXPECT_TRUE(r.waterfallRows.empty());
}

TEST(SpectrumRows, AFullScaleSineReachesTheTopLevelAtItsBinAndPoint) {
  SpectrumReceiver s(ReceiverMode::Audio, 48000);
  std::vector<std::int16_t> sine(4096);
  for (std::size_t n = 0; n < sine.size(); ++n) {
    sine[n] = static_cast<std::int16_t>(std::lround(
        32767.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(n) / 48000.0)));
  }
  s.receiver.analyze(sine.data(), sine.size(), 1);
  ASSERT_EQ(s.receiver.waterfallRows.size(), 249u);
  const auto& row = s.receiver.waterfallRows;
  // 1000 Hz / 11.71875 = 85.3, so bin 85, at index 77 because the row starts at bin 8;
  // neighbouring bins ten away must stay below the top.
  EXPECT_EQ(row[85 - 8], 255);
  EXPECT_LT(row[75 - 8], 255);
  EXPECT_LT(row[95 - 8], 255);
  // Taking the 100 Hz start and 2900 Hz span used further down, point 158 sits at 100 + 158 * 2900
  // / 511, about 997 Hz, next to the tone.
  EXPECT_EQ(s.receiver.scopeRow[158], 1.0f);
  EXPECT_LT(s.receiver.scopeRow[100], 0.5f);
}

// --- an independent double-precision reference of the rows ---

void fftInPlace(std::vector<std::complex<double>>& values) {
  // An unnormalised forward radix-2 transform, so n must be a power of two, as each FFT size in
  // the layout table is; the loop first puts the values in bit-reversed order, then merges
  // butterflies of doubling length.
  const std::size_t n = values.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(values[i], values[j]);
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
    for (std::size_t start = 0; start < n; start += length) {
      for (std::size_t k = 0; k < length / 2; ++k) {
        const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
        const std::complex<double> a = values[start + k];
        const std::complex<double> b = values[start + k + length / 2] * w;
        values[start + k] = a + b;
        values[start + k + length / 2] = a - b;
      }
    }
  }
}

// Scaled powers, so that a full-scale tone is 1; bin k (-n/2..n/2) at [k + n/2].
struct ReferenceSpectrum {
  std::vector<double> power;
  int n = 0;

  // Indices beyond Nyquist count as no power, so a scope cell reaching past the band edge adds
  // nothing.
  double at(long long k) const {
    if (k < -n / 2 || k > n / 2) return 0.0;
    return power[static_cast<std::size_t>(k + n / 2)];
  }
};

ReferenceSpectrum reference(const std::int16_t* frames, int n, int channels) {
  std::vector<std::complex<double>> values(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // A Hann window over n - 1, scaling 16-bit samples to ±1.
    const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
    const double re = frames[i * channels] / 32768.0;
    const double im = channels == 2 ? frames[i * channels + 1] / 32768.0 : 0.0;
    values[static_cast<std::size_t>(i)] = window * std::complex<double>(re, im);
  }
  fftInPlace(values);
  // A real full-scale sine splits into two halves, and the Hann window halves each again, so its
  // peak is n/4 and 4/n brings it to 1; a complex tone keeps all its energy in one bin, giving n/2
  // and the factor 2/n.
  const double t = (channels == 2 ? 2.0 : 4.0) / n;
  ReferenceSpectrum spectrum{std::vector<double>(static_cast<std::size_t>(n) + 1), n};
  for (int k = -n / 2; k <= n / 2; ++k) {
    // Bin -n/2 and bin n/2 both read values[n/2] through the modulo, filling all n + 1 entries.
    spectrum.power[static_cast<std::size_t>(k + n / 2)] =
        std::norm(values[static_cast<std::size_t>((k + n) % n)]) * t * t;
  }
  return spectrum;
}

// Maps power to 0..1 on a dB scale: 1e-9 (-90 dB) or less gives 0, and -25 dB or more gives 1,
// e.g. q = 0.001 (-30 dB) gives 60/65 = 0.92.
double referenceLevel(double q) {
  if (q <= 1e-9) return 0.0;
  return std::clamp((10.0 * std::log10(q) + 90.0) / 65.0, 0.0, 1.0);
}

// The band-scope point's level as the reference allows it: the bin position is known to a small
// tolerance only, so the point may take its bins from either side of a boundary.
std::pair<double, double> referenceScopeBounds(const ReferenceSpectrum& spectrum, double x,
                                               double u, bool first, bool last) {
  constexpr double slack = 0.01;
  // With more than one bin per point, the point is taken as the maximum over its cell, half a step
  // each side of x, with only the inner half at the two ends; shrinking and widening the cell by
  // the slack gives the lower and upper bounds.
  if (u > 1.0) {
    const auto maxOver = [&](double lo, double hi) {
      double best = 0.0;
      for (long long k = static_cast<long long>(std::ceil(lo));
           k <= static_cast<long long>(std::floor(hi)); ++k)
        best = std::max(best, spectrum.at(k));
      return best;
    };
    const double lo = first ? x : x - u / 2;
    const double hi = last ? x : x + u / 2;
    return {referenceLevel(maxOver(lo + slack, hi - slack)),
            referenceLevel(maxOver(lo - slack, hi + slack))};
  }
  const auto interpolated = [&](double at) {
    const double k = std::floor(at);
    const double f = at - k;
    return (1 - f) * spectrum.at(static_cast<long long>(k)) +
           f * spectrum.at(static_cast<long long>(k) + 1);
  };
  // With a point finer than a bin, it is bounded by linear interpolation at x ± slack, plus the
  // bin itself when a bin boundary falls inside the slack.
  std::vector<double> levels{referenceLevel(interpolated(x - slack)),
                             referenceLevel(interpolated(x + slack))};
  if (std::floor(x - slack) != std::floor(x + slack))
    levels.push_back(referenceLevel(spectrum.at(static_cast<long long>(std::floor(x + slack)))));
  return {*std::min_element(levels.begin(), levels.end()),
          *std::max_element(levels.begin(), levels.end())};
}

struct ReferenceCase {
  ReceiverMode mode;
  int rate;
};

TEST(SpectrumRows, MatchAnIndependentDoublePrecisionTransform) {
  const ReferenceCase cases[] = {
      {ReceiverMode::Audio, 8000},      {ReceiverMode::Audio, 44100},
      {ReceiverMode::Audio, 48000},     {ReceiverMode::TciAudio, 24000},
      {ReceiverMode::SdrConsole, 8000}, {ReceiverMode::SdrConsole, 48000},
      {ReceiverMode::TciIq, 192000},
  };
  constexpr int rows = 3;
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)) + " rate " +
                 std::to_string(c.rate));
    SpectrumReceiver s(c.mode, c.rate);
    Receiver& r = s.receiver;
    const bool iq = iqMode(c.mode);
    const int channels = iq ? 2 : 1;
    const double half = c.rate / 2.0;

    MixSetup setup;
    setup.sampleRate = c.rate;
    setup.layout = iq ? SampleLayout::Iq : SampleLayout::Real;
    // Exactly one window plus two hops, so the analyzer makes exactly three rows.
    setup.seconds = static_cast<double>(r.fftSize + (rows - 1) * r.hop) / c.rate;
    const double f0 = iq ? -0.6 * half : 433.3;
    const double f1 = iq ? 0.05 * half : 1234.5;
    const double f2 = iq ? 0.7 * half : 2718.0;
    setup.stations = {{.mode = KeyMode::Carrier, .frequencyHz = f0, .amplitude = 0.6},
                      {.mode = KeyMode::Carrier, .frequencyHz = f1, .amplitude = 0.03},
                      {.mode = KeyMode::Carrier, .frequencyHz = f2, .amplitude = 0.002}};
    setup.noise = Noise{40.0, 0.6};
    setup.seed = 7;
    const std::vector<std::int16_t> pcm = toPcm16(synthesize(setup).samples);
    const std::uint64_t frames = pcm.size() / static_cast<std::size_t>(channels);
    ASSERT_EQ(frames, static_cast<std::uint64_t>(r.fftSize + (rows - 1) * r.hop));

    r.analyze(pcm.data(), frames, static_cast<std::uint64_t>(channels));
    ASSERT_EQ(r.scopeRows.size(), static_cast<std::size_t>(rows));
    const WaterfallBins bins = r.waterfallBins;
    ASSERT_EQ(r.waterfallRows.size(), static_cast<std::size_t>(rows * bins.binCount));

    // In bin units, s0 is where the scope starts and u is how far apart its points are, spread
    // over 511 steps.
    const double startHz = iq ? -std::floor(half) : 100.0;
    const double spanHz = iq ? 2.0 * std::floor(half) : 2900.0;
    const double s0 = startHz * r.fftSize / c.rate;
    const double u = r.fftSize * spanHz / (c.rate * 511.0);
    int topBytes = 0;
    for (int row = 0; row < rows; ++row) {
      const ReferenceSpectrum spectrum = reference(
          pcm.data() + static_cast<std::ptrdiff_t>(row) * r.hop * channels, r.fftSize, channels);
      for (int j = 0; j < bins.binCount; ++j) {
        const double level = referenceLevel(spectrum.at(bins.firstBin + j));
        // A byte is the reference level times 255, rounded, with one step allowed either way for
        // float rounding in the receiver.
        const int expected = level == 0.0 ? 0 : static_cast<int>(level * 255.0 + 0.5);
        const int got = r.waterfallRows[static_cast<std::size_t>(row * bins.binCount + j)];
        ASSERT_NEAR(got, expected, 1) << "row " << row << " bin " << bins.firstBin + j;
        if (got == 255) ++topBytes;
      }
      for (std::size_t i = 0; i < scopePoints; ++i) {
        const auto [low, high] = referenceScopeBounds(spectrum, s0 + static_cast<double>(i) * u, u,
                                                      i == 0, i == scopePoints - 1);
        const float got = r.scopeRows[static_cast<std::size_t>(row)][i];
        // A 1/255 margin either side of the reference bounds covers float rounding in the
        // receiver.
        ASSERT_GE(got, low - 1.0 / 255) << "row " << row << " point " << i;
        ASSERT_LE(got, high + 1.0 / 255) << "row " << row << " point " << i;
      }
    }
    // The loud tone is in every row; the rows are not flat.
    EXPECT_GE(topBytes, rows);
  }
}

}  // namespace
}  // namespace kestrune
