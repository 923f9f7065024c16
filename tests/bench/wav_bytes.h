// Byte images of WAV files, well formed or not, for the reader and program tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::bench_test {

struct FormatFields {
  std::uint16_t tag = 1;
  std::uint16_t channels = 1;
  std::uint32_t sampleRate = 48000;
  std::uint16_t blockAlign = 2;
  std::uint16_t bits = 16;
};

std::string u16(std::uint16_t value);
std::string u32(std::uint32_t value);

// A chunk: id, size (the body's length unless given) and body, with a pad byte after an odd body.
std::string chunk(std::string_view id, std::string_view body);
std::string chunkWithSize(std::string_view id, std::uint32_t size, std::string_view body);

// The 16-byte body of a plain format chunk.
std::string formatBody(const FormatFields& fields);
// The 40-byte body of an extensible format chunk whose sub-format GUID carries subFormat.
std::string extensibleFormatBody(const FormatFields& fields, std::uint16_t subFormat);

// Little-endian 16-bit samples.
std::string samples(const std::vector<std::int16_t>& values);

// "RIFF", the size of what follows, "WAVE" and the chunks.
std::string riff(std::string_view chunks);

// A well-formed file of 16-bit samples.
std::string wavFile(const std::vector<std::int16_t>& values, std::uint16_t channels,
                    std::uint32_t sampleRate);

}  // namespace kestrune::bench_test
