/*
 * Writes interleaved 16-bit samples as a canonical PCM WAV file. The arguments are checked first;
 * then the whole file, a 44-byte little-endian RIFF/fmt/data header followed by the samples, is
 * built in memory and written in one call. The stream state is checked only after close.
 */
#include "test_signal/wav_writer.h"

#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrune::test_signal {
namespace {

constexpr std::uint16_t pcmFormat = 1;
constexpr std::uint16_t bitsPerSample = 16;
constexpr std::uint32_t formatChunkSize = 16;
// Bytes between the RIFF size field and the samples: "WAVE" (4), the fmt chunk header (8) and body
// (16), and the data chunk header (8); the RIFF size is this plus the data bytes.
constexpr std::uint32_t headerBytesAfterRiffSize = 36;

void putU16(std::vector<char>& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}

void putU32(std::vector<char>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// The literal's array holds a trailing NUL; only the four tag characters are copied.
void putTag(std::vector<char>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

void writeWavPcm16(const std::filesystem::path& path, std::span<const std::int16_t> samples,
                   unsigned channels, std::uint32_t sampleRate) {
  if (channels != 1 && channels != 2)
    throw std::invalid_argument("A WAV file here has one or two channels.");
  if (samples.size() % channels != 0)
    throw std::invalid_argument("WAV samples must fill whole frames.");
  const std::uint64_t dataBytes = samples.size() * sizeof(std::int16_t);
  // Keeps 36 + dataBytes within 32 bits, so the RIFF and data size fields cannot wrap.
  if (dataBytes > std::numeric_limits<std::uint32_t>::max() - headerBytesAfterRiffSize)
    throw std::invalid_argument("Too many samples for a WAV file.");

  const auto blockAlign = static_cast<std::uint16_t>(channels * sizeof(std::int16_t));
  std::vector<char> bytes;
  bytes.reserve(headerBytesAfterRiffSize + 8 + dataBytes);
  putTag(bytes, "RIFF");
  putU32(bytes, static_cast<std::uint32_t>(headerBytesAfterRiffSize + dataBytes));
  putTag(bytes, "WAVE");
  putTag(bytes, "fmt ");
  putU32(bytes, formatChunkSize);
  putU16(bytes, pcmFormat);
  putU16(bytes, static_cast<std::uint16_t>(channels));
  putU32(bytes, sampleRate);
  // Byte rate is rate x blockAlign: 48000 Hz stereo gives 192000.
  putU32(bytes, sampleRate * blockAlign);
  putU16(bytes, blockAlign);
  putU16(bytes, bitsPerSample);
  putTag(bytes, "data");
  putU32(bytes, static_cast<std::uint32_t>(dataBytes));
  // The unsigned cast keeps the two's-complement bits, so -1 is written as the bytes ff ff.
  for (std::int16_t sample : samples) putU16(bytes, static_cast<std::uint16_t>(sample));

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) throw std::runtime_error("Could not write the WAV file " + path.string() + ".");
}

}  // namespace kestrune::test_signal
