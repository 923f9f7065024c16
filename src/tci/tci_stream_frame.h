// TCI stream frames: one binary WebSocket message each, a 64-byte header of little-endian
// unsigned 32-bit fields followed by the samples. Reading only; no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kestrune {

inline constexpr std::size_t tciFrameHeaderBytes = 64;
// Servers send some streams in a fixed-size sample buffer whose unused end is ignored.
inline constexpr std::size_t tciFixedPayloadBytes = 16384;
// The longest message a session accepts: one header and one fixed-size sample buffer.
inline constexpr std::size_t tciLargestMessageBytes = tciFrameHeaderBytes + tciFixedPayloadBytes;

// What a frame must match to belong to a session.
struct TciFrameExpectation {
  std::uint32_t receiver = 0;
  bool iq = false;
  int audioChannels = 2;  // channels the server announced for audio streams (1 or 2)
};

// How to read the samples of a frame that belongs to the session.
struct TciFrameLayout {
  std::uint32_t sampleRate = 0;  // frames per second, as the header says (not yet checked)
  unsigned bytesPerSample = 0;   // 2, 3 or 4
  bool isFloat = false;          // IEEE single precision rather than two's complement
  std::uint64_t values = 0;      // values to read from the data
  unsigned valuesPerFrame = 0;   // 1 (mono) or 2 (I and Q, or left and right)
};

// The layout of a frame, or empty when the frame does not fit the session or its header
// contradicts its size; such a frame is dropped.
std::optional<TciFrameLayout> readTciFrameLayout(std::span<const std::uint8_t> message,
                                                 const TciFrameExpectation& expected);

// One sample of `byteCount` (2, 3 or 4) little-endian bytes: integers scaled into [-1, 1), a
// float's own value, 0 for an infinite or NaN float.
double tciSample(const std::uint8_t* bytes, unsigned byteCount, bool isFloat);

// A sample value as signed 16 bits: times 32768, limited to -32768..32767, nearest integer with
// halves away from zero.
std::int16_t tciSampleToS16(double value);

}  // namespace kestrune
