// The receiver's own short-time spectrum for the displays: one waterfall row and one band-scope
// row every hop frames.
#include <math.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "receiver/receiver.h"

namespace kestrune {
namespace {

// The FFT length follows about 85 ms of input: rate x 4096 / 48000 frames, made a power of two.

// The span of receiver audio that the analysis covers, in Hz.
constexpr double audioLowHz = audioReceiverBand.lo;
// Real-input rows cover only the bins of this audio band; the audio scope row starts and spans the
// same band in whole Hz.
constexpr double audioHighHz = audioReceiverBand.hi;
constexpr int audioScopeStartHz = audioReceiverBand.lo;
constexpr int audioScopeSpanHz = audioReceiverBand.hi - audioReceiverBand.lo;

// 16-bit samples to full scale 1.
constexpr float sampleScale = 1.0f / 32768.0f;

// Levels: 0 at -90 dBFS and below, 1 at -25 dBFS and above.
constexpr float silentPower = 1e-9f;
// A power p maps to (10 log10 p + 90) / 65: p = 1e-4 is -40 dBFS, which gives 50 / 65, about 0.77.
constexpr float levelFloorDb = 90.0f;
constexpr float levelRangeDb = 65.0f;
constexpr float byteLevels = 255.0f;

// The scope's bins per point are counted over its 511 gaps.
constexpr float scopeGaps = static_cast<float>(scopePoints - 1);

// Returns the power of two P with 3P/4 < target <= 3P/2, the nearest power in ratio. At 44100 Hz
// the target is 3763; half stops at 2048 because 6144 >= 3763, so the length is 4096.
std::int64_t fftSizeFor(int rate) {
  const std::int64_t target =
      static_cast<std::int64_t>(rate) * referenceFftSize / referenceSampleRate;
  std::int64_t half = 1;
  while (3 * half < target) half *= 2;
  return 2 * half;
}

// Level of a power already scaled so that a full-scale tone gives 1; NaN when it is 0.
float unclampedLevel(float scaledPower) {
  // The negated test sends NaN input to NaN as well, and the callers' own negated tests then map
  // that to 0.
  if (!(scaledPower > silentPower)) return std::numeric_limits<float>::quiet_NaN();
  return (10.0f * log10f(scaledPower) + levelFloorDb) / levelRangeDb;
}

float scopeLevel(float scaledPower) {
  const float level = unclampedLevel(scaledPower);
  if (!(level >= 0.0f)) return 0.0f;
  return std::min(level, 1.0f);
}

std::uint8_t waterfallByte(float scaledPower) {
  const float level = unclampedLevel(scaledPower);
  if (!(level >= 0.0f)) return 0;
  // Rounds to the nearest of 0..255: the level 0.77 becomes 196.
  return static_cast<std::uint8_t>(std::min(level, 1.0f) * byteLevels + 0.5f);
}

// A bin as an int once it is known to lie in [lowest, highest]; NaN gives `lowest`.
int clampedBin(double bin, int lowest, int highest) {
  if (!(bin >= lowest)) return lowest;
  if (bin > highest) return highest;
  return static_cast<int>(bin);
}

}  // namespace

// Every buffer and the plan are built in locals first, so an exception from any of them leaves the
// old configuration intact. Moving a vector keeps its storage, so the plan still points at
// fftInput and fftOutput after the assignments.
void Receiver::configureSpectrum(int rate) {
  const std::int64_t n = fftSizeFor(rate);
  const std::int64_t newHop =
      (static_cast<std::int64_t>(rate) * referenceHop + referenceSampleRate / 2) /
      referenceSampleRate;
  const std::size_t channels = static_cast<std::size_t>(channelCount());
  const std::size_t size = static_cast<std::size_t>(n);

  std::vector<float> newInput(size * channels);
  std::vector<std::complex<float>> newOutput(size);
  std::vector<float> newWindow(size);
  std::vector<std::int16_t> newBlock(static_cast<std::size_t>(newHop) * channels);
  std::vector<std::int16_t> newFrames(size * channels);
  FftwPlan newPlan =
      iqMode() ? FftwPlan::complexForward(static_cast<int>(n), newInput.data(), newOutput.data())
               : FftwPlan::realForward(static_cast<int>(n), newInput.data(), newOutput.data());

  plan = std::move(newPlan);
  fftInput = std::move(newInput);
  fftOutput = std::move(newOutput);
  fftWindow = std::move(newWindow);
  block = std::move(newBlock);
  frameBuffer = std::move(newFrames);
  fftSize = static_cast<int>(n);
  sampleRate = rate;
  hop = static_cast<int>(newHop);

  // At 48000 Hz with n 4096, binHz is about 11.72. In the real mode the kept bins run from
  // floor(low / binHz) to ceil(high / binHz) inclusive; in the I/Q modes all n bins from -n/2 are
  // kept.
  const double binHz = static_cast<double>(rate) / static_cast<double>(n);
  fullBins.binHz = binHz;
  if (iqMode()) {
    fullBins.firstBin = -fftSize / 2;
    fullBins.binCount = fftSize;
  } else {
    fullBins.firstBin = static_cast<int>(std::floor(audioLowHz / binHz));
    fullBins.binCount = static_cast<int>(std::ceil(audioHighHz / binHz)) - fullBins.firstBin + 1;
  }
  // Must follow the new fullBins, because the waterfall range is converted with the new bin width.
  updateWaterfallBins();

  // A Hann window over n - 1 gaps, so its first and last weights are 0.
  const double last = static_cast<double>(n - 1);
  for (std::size_t i = 0; i < size; ++i) {
    fftWindow[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / last));
  }
}

void Receiver::updateWaterfallBins() {
  waterfallBins = fullBins;
  if (!waterfallRange || fullBins.binCount == 0) return;
  const double binHz = fullBins.binHz;
  const int end = fullBins.firstBin + fullBins.binCount;
  // The start is clipped below only: a range above the analysed span gives no bins.
  waterfallBins.firstBin = clampedBin(std::floor(waterfallRange->lowHz / binHz), fullBins.firstBin,
                                      std::numeric_limits<int>::max());
  if (!(waterfallRange->highHz > waterfallRange->lowHz)) {
    waterfallBins.binCount = 0;
    return;
  }
  // The stop is exclusive, one bin past ceil(high / binHz), and clipped to the analysed end. With
  // binHz about 11.72 and 500..1000 Hz, firstBin is 42 and stop is 87, so each row has 45 bytes.
  const int stop = clampedBin(std::ceil(waterfallRange->highHz / binHz) + 1.0,
                              std::numeric_limits<int>::min(), end);
  waterfallBins.binCount = std::max(0, stop - waterfallBins.firstBin);
}

void Receiver::setWaterfallRange(WaterfallRange range) {
  waterfallRange = range;
  updateWaterfallBins();
}

// Zeroing frameCount drops a partly filled window, so the next analysis starts on fresh frames.
void Receiver::clearSpectrum() {
  scopeRow.fill(0.0f);
  peak = 0;
  frameCount = 0;
  clipped = false;
  scopeRows.clear();
  waterfallRows.clear();
}

// frameCount carries over between calls. Frames are gathered until n are buffered, and each full
// window gives one row of each kind. The newest n - hop frames then slide to the front, so the
// next row needs only hop new frames. channels must match the count the buffers were sized for.
void Receiver::analyze(const std::int16_t* samples, std::uint64_t frames, std::uint64_t channels) {
  if (frames == 0) return;
  const std::uint64_t n = static_cast<std::uint64_t>(fftSize);
  const std::uint64_t keep = n - static_cast<std::uint64_t>(hop);
  std::uint64_t used = 0;
  while (used < frames) {
    const std::uint64_t take = std::min(n - frameCount, frames - used);
    std::copy_n(samples + used * channels, take * channels,
                frameBuffer.data() + frameCount * channels);
    frameCount += take;
    used += take;
    if (frameCount < n) continue;

    const std::uint64_t values = n * channels;
    for (std::uint64_t k = 0; k < values; ++k) {
      // Frame k / channels picks the one window weight shared by every channel of that frame.
      fftInput[k] = static_cast<float>(frameBuffer[k]) * fftWindow[k / channels] * sampleScale;
    }
    plan.execute();
    rowsFromSpectrum(channels);

    std::memmove(frameBuffer.data(), frameBuffer.data() + (n - keep) * channels,
                 keep * channels * sizeof(std::int16_t));
    frameCount = keep;
  }
}

void Receiver::rowsFromSpectrum(std::uint64_t channels) {
  const int n = fftSize;
  // A full-scale real sine, or a full-scale complex tone, scales to 1.
  const float t = (channels == 2 ? 2.0f : 4.0f) / static_cast<float>(n);
  // Bins outside [-n, n) give 0; a negative bin k reads index k + n.
  const auto power = [&](std::int64_t k) {
    if (k < -n || k >= n) return 0.0f;
    const std::complex<float> v = fftOutput[static_cast<std::size_t>(k < 0 ? k + n : k)];
    return (v.real() * v.real() + v.imag() * v.imag()) * t * t;
  };

  if (waterfallBins.binCount > 0) {
    const std::size_t start = waterfallRows.size();
    waterfallRows.resize(start + static_cast<std::size_t>(waterfallBins.binCount));
    for (int j = 0; j < waterfallBins.binCount; ++j)
      waterfallRows[start + static_cast<std::size_t>(j)] =
          waterfallByte(power(waterfallBins.firstBin + j));
  }

  int startHz = audioScopeStartHz;
  int spanHz = audioScopeSpanHz;
  // The I/Q scope covers the whole band, from -rate/2 to +rate/2.
  if (channels == 2) {
    const int half = sampleRate / 2;
    startHz = -half;
    spanHz = 2 * half;
  }
  const float rate = static_cast<float>(sampleRate);
  // s0 is the start in bins and u is the number of bins per point. For I/Q at 48000 Hz with n
  // 4096, s0 is -2048 and u is about 8.02, so each point takes the peak of about eight bins; a
  // span that gives u <= 1 interpolates between the two nearest bins instead.
  const float s0 = static_cast<float>(startHz) * static_cast<float>(n) / rate;
  const float u = static_cast<float>(n) * static_cast<float>(spanHz) / (rate * scopeGaps);
  for (std::size_t i = 0; i < scopePoints; ++i) {
    const float x = s0 + static_cast<float>(i) * u;
    float p = 0.0f;
    if (u > 1.0f) {
      // The first and last points look only inward.
      const float a = i == 0 ? std::ceil(x) : std::ceil(x - u / 2.0f);
      const float b = i == scopePoints - 1 ? std::floor(x) : std::floor(x + u / 2.0f);
      for (std::int64_t k = static_cast<std::int64_t>(a); k <= static_cast<std::int64_t>(b); ++k)
        p = std::max(p, power(k));
    } else {
      const float k = std::floor(x);
      const float f = x - k;
      const auto bin = static_cast<std::int64_t>(k);
      p = (1.0f - f) * power(bin) + f * power(bin + 1);
    }
    scopeRow[i] = scopeLevel(p);
  }
  // Rows build up in scopeRows and waterfallRows until clearSpectrum empties them; scopeRow is
  // reused, and each push copies it in.
  scopeRows.push_back(scopeRow);
}

}  // namespace kestrune
