/*
 * Decides whether a binary stream message belongs to the session and how to read its samples, then
 * converts one sample to double and to signed 16 bits. Header fields are assembled byte by byte as
 * little-endian, so the host's byte order does not matter. A frame is refused on a different
 * receiver, stream type or codec, an unknown format or channel count, a zero length, or a length
 * that disagrees with the payload size; only a fixed-size buffer may carry unused bytes.
 */
#include "tci/tci_stream_frame.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace kestrune {
namespace {

// Byte offsets of the header fields.
constexpr std::size_t receiverField = 0;
constexpr std::size_t sampleRateField = 4;
constexpr std::size_t formatField = 8;
constexpr std::size_t codecField = 12;
constexpr std::size_t lengthField = 20;
constexpr std::size_t typeField = 24;
constexpr std::size_t channelsField = 28;

constexpr std::uint32_t iqStreamType = 0;
constexpr std::uint32_t audioStreamType = 1;
constexpr std::uint32_t uncompressed = 0;
constexpr std::uint32_t float32Format = 3;
// Bytes per sample of the formats int16, int24, int32 and float32.
constexpr std::array<unsigned, 4> formatBytes{2, 3, 4, 4};

constexpr std::uint32_t channelsNotGiven = 0;
constexpr std::uint32_t mono = 1;
constexpr std::uint32_t stereo = 2;

constexpr double fullScale = 32768.0;

// Assembles four bytes at offset, lowest first; the caller has already checked that the 64 header
// bytes are present.
std::uint32_t field(std::span<const std::uint8_t> message, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{message[offset + i]} << (8 * i);
  return value;
}

// Values to read when each counted unit may be a frame of two values: length counts frames
// when the payload holds exactly two values per unit, values otherwise (then it must be even).
std::optional<std::uint64_t> pairedValues(std::uint64_t length, std::uint64_t wholeSamples,
                                          bool countsFrames) {
  // Example: length 512 with 1024 whole samples counts frames and gives 1024 values; length 512
  // with 512 whole samples counts values and gives 512.
  if (countsFrames && wholeSamples == 2 * length) return 2 * length;
  if (length % 2 == 0) return length;
  return std::nullopt;
}

}  // namespace

std::optional<TciFrameLayout> readTciFrameLayout(std::span<const std::uint8_t> message,
                                                 const TciFrameExpectation& expected) {
  if (message.size() < tciFrameHeaderBytes) return std::nullopt;
  const std::uint32_t type = expected.iq ? iqStreamType : audioStreamType;
  if (field(message, receiverField) != expected.receiver || field(message, typeField) != type ||
      field(message, codecField) != uncompressed) {
    return std::nullopt;
  }
  const std::uint32_t format = field(message, formatField);
  if (format >= formatBytes.size()) return std::nullopt;
  const std::uint64_t length = field(message, lengthField);
  if (length == 0) return std::nullopt;

  const unsigned bytes = formatBytes[format];
  const std::uint64_t payload = message.size() - tciFrameHeaderBytes;
  // The division rounds down, so a fixed buffer may end with part of a sample, while any other
  // payload must hold whole samples only.
  const std::uint64_t wholeSamples = payload / bytes;
  const bool fixedBuffer = payload == tciFixedPayloadBytes;
  if (wholeSamples < length) return std::nullopt;
  if (payload % bytes != 0 && !fixedBuffer) return std::nullopt;

  std::optional<std::uint64_t> values;
  unsigned valuesPerFrame = 2;
  switch (field(message, channelsField)) {
    case channelsNotGiven:
      // Without a channel count, I/Q and stereo audio are read as pairs, and audio announced as
      // mono as single values.
      if (expected.iq || expected.audioChannels == 2) {
        values = pairedValues(length, wholeSamples, true);
      } else {
        values = length;
        valuesPerFrame = 1;
      }
      break;
    case mono:
      if (!expected.iq) {
        values = length;
        valuesPerFrame = 1;
      }
      break;
    case stereo:
      // A fixed-size buffer's length always counts values.
      values = pairedValues(length, wholeSamples, !fixedBuffer);
      break;
    default:
      break;
  }
  if (!values) return std::nullopt;
  // Outside a fixed buffer the values must fill the payload exactly: 256 int16 values need a
  // payload of 512 bytes.
  if (*values * bytes != payload && !fixedBuffer) return std::nullopt;

  TciFrameLayout layout;
  layout.sampleRate = field(message, sampleRateField);
  layout.bytesPerSample = bytes;
  layout.isFloat = format == float32Format;
  layout.values = *values;
  layout.valuesPerFrame = valuesPerFrame;
  return layout;
}

double tciSample(const std::uint8_t* bytes, unsigned byteCount, bool isFloat) {
  std::uint32_t raw = 0;
  for (unsigned i = 0; i < byteCount; ++i) raw |= std::uint32_t{bytes[i]} << (8 * i);
  if (isFloat) {
    const float value = std::bit_cast<float>(raw);
    return std::isfinite(value) ? value : 0.0;
  }
  // Flipping and then subtracting the top bit extends the sign: for 3 bytes half is 8388608, and
  // raw 0xFFFFFF gives -1, scaled to about -1.2e-7.
  const std::int64_t half = std::int64_t{1} << (8 * byteCount - 1);
  const std::int64_t value =
      static_cast<std::int64_t>(raw ^ static_cast<std::uint32_t>(half)) - half;
  return static_cast<double>(value) / static_cast<double>(half);
}

std::int16_t tciSampleToS16(double value) {
  // Clamping before rounding keeps the cast in range: 1.0 becomes 32767 and -1.0 becomes -32768.
  const double scaled = std::clamp(value * fullScale, -fullScale, fullScale - 1.0);
  return static_cast<std::int16_t>(std::round(scaled));
}

}  // namespace kestrune
