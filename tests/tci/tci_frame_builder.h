// Builds TCI stream frames for the tests: a 64-byte header of little-endian fields and a payload.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrune {

struct TciTestFrameHeader {
  std::uint32_t receiver = 0;
  std::uint32_t sampleRate = 48000;
  std::uint32_t format = 3;  // 0 int16, 1 int24, 2 int32, 3 float32
  std::uint32_t codec = 0;
  std::uint32_t crc = 0;
  std::uint32_t length = 0;
  std::uint32_t type = 1;  // 0 I/Q, 1 audio
  std::uint32_t channels = 1;
};

std::vector<std::uint8_t> tciTestFrame(const TciTestFrameHeader& header,
                                       std::span<const std::uint8_t> payload);

// Little-endian payloads of the four sample formats.
std::vector<std::uint8_t> float32Payload(std::span<const float> values);
std::vector<std::uint8_t> int16Payload(std::span<const std::int16_t> values);
std::vector<std::uint8_t> int24Payload(std::span<const std::int32_t> values);
std::vector<std::uint8_t> int32Payload(std::span<const std::int32_t> values);

}  // namespace kestrune
