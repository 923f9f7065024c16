/*
 * Assembles raw TCI stream frames for tests. tciTestFrame writes the eight header fields as 4-byte
 * little-endian words in the order listed, zero-pads them to a 64-byte header and appends the
 * payload. The payload helpers encode each sample at 2, 3 or 4 bytes.
 */
#include "tci_frame_builder.h"

#include <bit>

namespace kestrune {
namespace {

// Writes the lowest count bytes, least significant first. With count 3, the value -1 (cast to
// 0xffffffff) yields ff ff ff and its top byte is dropped.
void appendLittleEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value, unsigned count) {
  for (unsigned i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> tciTestFrame(const TciTestFrameHeader& header,
                                       std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> frame;
  for (const std::uint32_t field : {header.receiver, header.sampleRate, header.format, header.codec,
                                    header.crc, header.length, header.type, header.channels}) {
    appendLittleEndian(frame, field, 4);
  }
  // The eight fields fill 32 bytes, so bytes 32 to 63 of the header stay zero.
  frame.resize(64, 0);
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

std::vector<std::uint8_t> float32Payload(std::span<const float> values) {
  std::vector<std::uint8_t> bytes;
  // bit_cast keeps the float's exact bit pattern, so NaN and infinity reach the payload unchanged.
  for (const float v : values) appendLittleEndian(bytes, std::bit_cast<std::uint32_t>(v), 4);
  return bytes;
}

std::vector<std::uint8_t> int16Payload(std::span<const std::int16_t> values) {
  std::vector<std::uint8_t> bytes;
  for (const std::int16_t v : values) appendLittleEndian(bytes, static_cast<std::uint16_t>(v), 2);
  return bytes;
}

std::vector<std::uint8_t> int24Payload(std::span<const std::int32_t> values) {
  std::vector<std::uint8_t> bytes;
  for (const std::int32_t v : values) appendLittleEndian(bytes, static_cast<std::uint32_t>(v), 3);
  return bytes;
}

std::vector<std::uint8_t> int32Payload(std::span<const std::int32_t> values) {
  std::vector<std::uint8_t> bytes;
  for (const std::int32_t v : values) appendLittleEndian(bytes, static_cast<std::uint32_t>(v), 4);
  return bytes;
}

}  // namespace kestrune
