/*
 * Builds little-endian byte strings for the pieces of a WAV file. u16 and u32 encode integers, and
 * chunk and chunkWithSize frame any body. formatBody and extensibleFormatBody lay out format
 * chunks, samples encodes PCM data, and riff wraps chunks in the outer header. wavFile composes
 * these into a well-formed file, while tests compose them by hand to build broken ones.
 */
#include "wav_bytes.h"

namespace kestrune::bench_test {
namespace {

constexpr std::uint16_t extensibleTag = 0xfffe;
constexpr std::uint16_t extensionBytes = 22;
// The sub-format GUID's bytes after its first two. Its literal's terminating NUL is not copied.
constexpr char pcmGuidTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71";

}  // namespace

std::string u16(std::uint16_t value) {
  // Low byte first, so 0x0102 becomes 02 01.
  return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)};
}

std::string u32(std::uint32_t value) {
  // Low half first, so 0x12345678 becomes 78 56 34 12.
  return u16(static_cast<std::uint16_t>(value & 0xffff)) +
         u16(static_cast<std::uint16_t>(value >> 16));
}

// The size is written as given, so it can disagree with the body and make a malformed chunk. The
// pad byte after an odd body is not counted in the size: "abc" gives 8 + 3 + 1 = 12 bytes.
std::string chunkWithSize(std::string_view id, std::uint32_t size, std::string_view body) {
  std::string out(id);
  out += u32(size);
  out += body;
  if (body.size() % 2 != 0) out += '\0';
  return out;
}

std::string chunk(std::string_view id, std::string_view body) {
  return chunkWithSize(id, static_cast<std::uint32_t>(body.size()), body);
}

std::string formatBody(const FormatFields& fields) {
  // The byte rate is derived as rate × blockAlign, so 48000 × 2 gives 96000.
  return u16(fields.tag) + u16(fields.channels) + u32(fields.sampleRate) +
         u32(fields.sampleRate * fields.blockAlign) + u16(fields.blockAlign) + u16(fields.bits);
}

// The plain 16 bytes with the extensible tag, followed by the extension size, valid bits, channel
// mask, subFormat and the GUID tail, make 16 + 2 + 2 + 4 + 2 + 14 = 40 bytes.
std::string extensibleFormatBody(const FormatFields& fields, std::uint16_t subFormat) {
  FormatFields extensible = fields;
  extensible.tag = extensibleTag;
  const std::uint32_t channelMask = fields.channels == 2 ? 3 : 4;
  return formatBody(extensible) + u16(extensionBytes) + u16(fields.bits) + u32(channelMask) +
         u16(subFormat) + std::string(pcmGuidTail, sizeof pcmGuidTail - 1);
}

std::string samples(const std::vector<std::int16_t>& values) {
  std::string out;
  // The cast keeps two's-complement bits, so -1 becomes ff ff.
  for (std::int16_t value : values) out += u16(static_cast<std::uint16_t>(value));
  return out;
}

std::string riff(std::string_view chunks) {
  // The size counts the 4 bytes of "WAVE" plus the chunks.
  return "RIFF" + u32(static_cast<std::uint32_t>(chunks.size() + 4)) + "WAVE" + std::string(chunks);
}

std::string wavFile(const std::vector<std::int16_t>& values, std::uint16_t channels,
                    std::uint32_t sampleRate) {
  // The tag, 1, and the 16 bits come from FormatFields' defaults, and blockAlign is 2 bytes per
  // channel.
  const FormatFields fields{.channels = channels,
                            .sampleRate = sampleRate,
                            .blockAlign = static_cast<std::uint16_t>(2 * channels)};
  return riff(chunk("fmt ", formatBody(fields)) + chunk("data", samples(values)));
}

}  // namespace kestrune::bench_test
