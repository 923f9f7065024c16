/*
 * Derives receiver numbers from the settings: the I/Q band and its label step, the band of the
 * audio filter, the part of a band inside the region's IARU CW segment for a dial frequency, and
 * the decoder channel count. Values that could leave the int range are carried in 64 bits and
 * clamped or checked before they return as int. Radio frequencies become baseband offsets as
 * (frequency - dial) * direction.
 */
#include "settings/receiver_bands.h"

#include <algorithm>
#include <array>
#include <limits>
#include <thread>

#include "settings/setting_ranges.h"

namespace kestrune {
namespace {

// I/Q scale labels: the first of 1, 2 and 5 times the powers of ten from this value that is
// at least a tenth of the span.
constexpr std::int64_t firstIqStepHz = 1000;
constexpr int iqLabelsPerSpan = 10;

// A CW segment must overlap the band by more than this to be decoded.
constexpr std::int64_t narrowestSegmentOverlapHz = 199;

constexpr int firstRegion = 1;
constexpr int lastRegion = 3;
constexpr double hzPerKhz = 1000.0;

struct CwSegment {
  std::array<double, 3> lowKhz;  // IARU regions 1, 2, 3
  std::array<double, 3> highKhz;
};

// IARU CW segments, lowest band first.
constexpr std::array<CwSegment, 10> cwSegments{{
    {{1810, 1810, 1800}, {1838, 1839, 1830}},
    {{3500, 3500, 3500}, {3570, 3570, 3535}},
    {{5351.5, 5351.5, 5351.5}, {5354, 5354, 5354}},
    {{7000, 7000, 7000}, {7040, 7040, 7030}},
    {{10100, 10100, 10110}, {10130, 10130, 10130}},
    {{14000, 14000, 14000}, {14070, 14070, 14070}},
    {{18068, 18068, 18068}, {18095, 18095, 18095}},
    {{21000, 21000, 21000}, {21070, 21070, 21070}},
    {{24890, 24890, 24890}, {24915, 24915, 24915}},
    {{28000, 28000, 28000}, {28070, 28070, 28070}},
}};

constexpr unsigned mostCountedThreads = 16;
constexpr int decodersPerThread = 8;

int iqStep(int sampleRate) {
  // tenth is the rate divided by ten, rounded up. 48000 gives 4800, so the loop tries 1000, 2000
  // and 5000 and returns 5000. 192000 gives 19200 and returns 20000.
  const std::int64_t tenth = (static_cast<std::int64_t>(sampleRate) - 1) / iqLabelsPerSpan + 1;
  for (std::int64_t decade = firstIqStepHz;; decade *= 10) {
    for (const std::int64_t factor : {1, 2, 5}) {
      if (decade * factor >= tenth) return static_cast<int>(decade * factor);
    }
  }
}

// The audio filter is centred on the pitch; 64 bits keep unchecked records from overflowing.
std::int64_t filterStart(int pitch, int bandwidth) {
  return static_cast<std::int64_t>(pitch) - bandwidth / 2;
}

int narrow(std::int64_t hz) {
  return static_cast<int>(std::clamp<std::int64_t>(hz, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// The baseband offset of a radio frequency, or nothing when it does not fit in 64 bits (such
// an offset lies far outside any band of 32-bit offsets).
std::optional<std::int64_t> basebandOffset(std::int64_t hz, std::int64_t dialHz, int direction) {
  std::int64_t difference = 0;
  std::int64_t offset = 0;
  // The __builtin_*_overflow calls report overflow instead of wrapping, so a segment whose offset
  // cannot be represented is skipped rather than given a wrapped value.
  if (__builtin_sub_overflow(hz, dialHz, &difference)) return std::nullopt;
  if (__builtin_mul_overflow(difference, static_cast<std::int64_t>(direction), &offset)) {
    return std::nullopt;
  }
  return offset;
}

}  // namespace

ReceiverBand iqBand(int sampleRate) {
  const int half = sampleRate / 2;
  return {-half, half, iqStep(sampleRate)};
}

ReceiverBand filterBand(const AppSettings& settings) {
  if (!audioMode(settings.mode)) return iqBand(settings.sampleRate);
  const int bandwidth = settings.filterBandwidth;
  if (bandwidth <= 0) return audioReceiverBand;
  // With pitch 600 and bandwidth 500 the filter runs 350..850. Pitch 0 starts it at the audio
  // band's low edge, so bandwidth 500 gives 100..600. Either way the result is cut to 100..3000.
  const std::int64_t start =
      settings.pitch != 0 ? filterStart(settings.pitch, bandwidth) : audioReceiverBand.lo;
  return {narrow(std::max<std::int64_t>(start, audioReceiverBand.lo)),
          narrow(std::min<std::int64_t>(start + bandwidth, audioReceiverBand.hi)),
          audioReceiverBand.step};
}

ReceiverBand filterBand(const AppSettings& settings, ReceiverBand band) {
  const int bandwidth = settings.filterBandwidth;
  if (!audioMode(settings.mode) || bandwidth <= 0) return band;
  // Same centring as above, but cut to the given band's edges instead of the audio band's.
  const std::int64_t start = settings.pitch != 0 ? filterStart(settings.pitch, bandwidth) : band.lo;
  return {narrow(std::max<std::int64_t>(band.lo, start)),
          narrow(std::min<std::int64_t>(band.hi, start + bandwidth)), band.step};
}

std::optional<std::pair<int, int>> cwDecodeRange(ReceiverBand band, std::int64_t dialHz,
                                                 int direction, MiscSettings misc) {
  // A dial of 0 means the frequency is unknown, so the whole band is decoded.
  if (!misc.cwOnly || dialHz == 0) return std::pair{band.lo, band.hi};
  // An out-of-range region is clamped to 1..3, then made a 0-based index into the segment arrays.
  const auto region =
      static_cast<std::size_t>(std::clamp(misc.region, firstRegion, lastRegion) - firstRegion);
  for (const CwSegment& segment : cwSegments) {
    const auto lowHz = static_cast<std::int64_t>(segment.lowKhz[region] * hzPerKhz);
    const auto highHz = static_cast<std::int64_t>(segment.highKhz[region] * hzPerKhz);
    const auto lowOffset = basebandOffset(lowHz, dialHz, direction);
    const auto highOffset = basebandOffset(highHz, dialHz, direction);
    if (!lowOffset || !highOffset) continue;
    // min and max order the two offsets for either direction. Example: dial 14030000 Hz, direction
    // +1, band 100..3000. The 14000-14070 kHz segment gives offsets -30000 and 40000, cut to
    // 100..3000, an overlap of 2900 Hz, so that range is returned. Lower segments leave to below
    // from and are skipped.
    const std::int64_t from = std::max<std::int64_t>(std::min(*lowOffset, *highOffset), band.lo);
    const std::int64_t to = std::min<std::int64_t>(std::max(*lowOffset, *highOffset), band.hi);
    if (to - from > narrowestSegmentOverlapHz) {
      // Here from and to lie within the band's int edges, so the casts keep their values.
      return std::pair{static_cast<int>(from), static_cast<int>(to)};
    }
  }
  return std::nullopt;
}

int decoderLimit(MiscSettings misc, unsigned hardwareThreads) {
  const int wanted = std::clamp(misc.maxDecoders, decoderChannelRange.lo, decoderChannelRange.hi);
  if (!misc.adaptive) return wanted;
  // A thread count of zero counts as one, and at most 16 threads are counted. With 2 threads and
  // 32 wanted the limit is 16; with 0 threads it is 8.
  const unsigned threads = std::clamp(hardwareThreads, 1u, mostCountedThreads);
  return std::min(wanted, static_cast<int>(threads) * decodersPerThread);
}

int decoderLimit(MiscSettings misc) {
  // hardware_concurrency returns 0 when the count is unknown, which the overload above treats as
  // one thread.
  return decoderLimit(misc, std::thread::hardware_concurrency());
}

}  // namespace kestrune
