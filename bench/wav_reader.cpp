/*
 * Parses a RIFF/WAVE stream of 16-bit PCM in one or two channels and reads its samples. The
 * constructor walks the chunks within the RIFF size, parses the first format chunk, and stops at
 * the data chunk with the stream on its first sample. read then pulls whole frames from there
 * until the chunk's frame count is used up. Each malformed or unsupported input throws WavError
 * with a message.
 */
#include "wav_reader.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace kestrune::bench {
namespace {

constexpr std::uint64_t riffHeaderBytes = 12;
constexpr std::uint64_t chunkHeaderBytes = 8;
constexpr std::uint64_t riffSizeEnd = 8;  // the RIFF size counts the bytes after its own field
constexpr std::uint64_t minimumRiffSize = 4;
constexpr std::uint32_t plainFormatBytes = 16;
constexpr std::uint32_t extensibleFormatBytes = 40;
constexpr std::uint16_t extensibleExtensionBytes = 22;
constexpr std::uint16_t pcmTag = 1;
constexpr std::uint16_t extensibleTag = 0xfffe;
constexpr std::uint16_t bitsPerSample = 16;
constexpr std::size_t bytesPerSample = 2;
constexpr std::size_t subFormatOffset = 24;
// The sub-format GUID of extensible PCM after its leading format code.
constexpr std::array<unsigned char, 14> pcmGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                       0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

using Bytes = std::vector<unsigned char>;

std::uint16_t u16(const Bytes& b, std::size_t at) {
  // Reads little-endian: the bytes 0x34 and 0x12 give 0x1234.
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t u32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::string_view tag(const Bytes& b, std::size_t at) {
  return {reinterpret_cast<const char*>(b.data() + at), 4};
}

// A chunk name as a terminal can show it, since it comes from the file: printable ASCII as it
// is, every other byte (and the backslash) as \xNN.
std::string printableTag(std::string_view id) {
  constexpr char firstPrintable = ' ';
  constexpr char lastPrintable = '~';
  constexpr char hexDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : id) {
    // Space through tilde pass through as they are, except the backslash, so an escaped \xNN
    // cannot be confused with literal text.
    if (c >= firstPrintable && c <= lastPrintable && c != '\\') {
      text += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    text += "\\x";
    text += hexDigits[byte >> 4];
    text += hexDigits[byte & 0xf];
  }
  return text;
}

// Seeks to the end to get the size, then back to the start; a failed seek or tellg throws.
std::uint64_t streamSize(std::istream& in) {
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (!in || size < 0) throw WavError("The file could not be read.");
  return static_cast<std::uint64_t>(size);
}

Bytes readAt(std::istream& in, std::uint64_t offset, std::size_t count) {
  Bytes bytes(count);
  in.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  if (!in || static_cast<std::size_t>(in.gcount()) != count)
    throw WavError("The file could not be read.");
  return bytes;
}

// Returns the code to test. That is the plain tag, or, for an extensible chunk, the code that
// opens its sub-format when the remaining 14 bytes match PCM's; otherwise it returns 0xfffe, which
// parseFormat rejects.
std::uint16_t encoding(const Bytes& format, std::uint32_t size) {
  const std::uint16_t formatTag = u16(format, 0);
  if (formatTag != extensibleTag) return formatTag;
  // An extensible chunk needs all 40 bytes and an extension size of at least 22 before the
  // sub-format at offset 24 is read.
  if (size < extensibleFormatBytes || u16(format, 16) < extensibleExtensionBytes)
    throw WavError("The extensible format chunk is too short.");
  if (!std::equal(pcmGuidTail.begin(), pcmGuidTail.end(), format.begin() + subFormatOffset + 2))
    return extensibleTag;
  return u16(format, subFormatOffset);
}

// The fields sit at fixed offsets in the format chunk: channels at 2, rate at 4, block alignment
// at 12 and bits at 14.
WavFormat parseFormat(const Bytes& format, std::uint32_t size) {
  const std::uint16_t code = encoding(format, size);
  if (code != pcmTag) throw WavError("The file is not PCM (format " + std::to_string(code) + ").");
  WavFormat result;
  result.channels = u16(format, 2);
  result.sampleRate = u32(format, 4);
  const std::uint16_t blockAlign = u16(format, 12);
  const std::uint16_t bits = u16(format, 14);
  if (result.channels != 1 && result.channels != 2)
    throw WavError("The file has " + std::to_string(result.channels) +
                   " channels; only 1 (audio) or 2 (I/Q) can be decoded.");
  if (bits != bitsPerSample)
    throw WavError("The file has " + std::to_string(bits) +
                   "-bit samples; only 16-bit samples can be decoded.");
  if (result.sampleRate == 0) throw WavError("The file gives a sample rate of 0 Hz.");
  // Block alignment must be two bytes per channel: 4 for stereo, 2 for mono.
  if (blockAlign != result.channels * bytesPerSample)
    throw WavError("The block alignment of " + std::to_string(blockAlign) +
                   " bytes does not fit 16-bit samples in " + std::to_string(result.channels) +
                   " channels.");
  return result;
}

}  // namespace

WavReader::WavReader(std::istream& in) : in_(in) {
  const std::uint64_t fileSize = streamSize(in_);
  if (fileSize < riffHeaderBytes) throw WavError("The file is too short to be a WAV file.");
  const Bytes header = readAt(in_, 0, riffHeaderBytes);
  if (tag(header, 0) != "RIFF" || tag(header, 8) != "WAVE")
    throw WavError("The file is not a RIFF/WAVE file.");
  // The RIFF size counts from byte 8, so a RIFF size of 100 ends the chunk walk at byte 108, or
  // earlier when the file is shorter.
  const std::uint64_t riffSize = u32(header, 4);
  if (riffSize < minimumRiffSize) throw WavError("The RIFF chunk is too small to hold a WAV file.");
  // Chunks past the RIFF chunk's own size are not part of it (some files carry trailing tags).
  const std::uint64_t end = std::min(riffSizeEnd + riffSize, fileSize);

  bool haveFormat = false;
  std::uint64_t at = riffHeaderBytes;
  // end is at least 12 and the break below keeps at no greater than end, so the subtraction cannot
  // wrap.
  while (end - at >= chunkHeaderBytes) {
    const Bytes chunk = readAt(in_, at, chunkHeaderBytes);
    const std::uint64_t size = u32(chunk, 4);
    const std::uint64_t body = at + chunkHeaderBytes;
    const std::string id(tag(chunk, 0));
    const bool isData = id == "data";
    // body never exceeds end, so fileSize - body cannot wrap. The chunk is checked against the
    // file's size, not against the RIFF end.
    if (size > fileSize - body)
      throw WavError(isData ? "The data chunk runs beyond the end of the file."
                            : "The chunk \"" + printableTag(id) +
                                  "\" is cut off by the end of the file.");
    // Only the first format chunk counts; later ones are skipped like any other chunk.
    if (id == "fmt " && !haveFormat) {
      if (size < plainFormatBytes) throw WavError("The format chunk is too short.");
      // Reads only the first 40 bytes, which is enough for the extensible layout.
      const auto formatSize =
          static_cast<std::uint32_t>(std::min<std::uint64_t>(size, extensibleFormatBytes));
      format_ = parseFormat(readAt(in_, body, formatSize), formatSize);
      haveFormat = true;
    } else if (isData) {
      if (!haveFormat) throw WavError("The data chunk comes before the format chunk.");
      // A trailing partial frame is dropped: 1003 bytes of stereo give 250 frames.
      format_.frames = size / (format_.channels * bytesPerSample);
      framesLeft_ = format_.frames;
      in_.seekg(static_cast<std::streamoff>(body), std::ios::beg);
      return;
    }
    // Chunks are padded to even length, so a 5-byte body puts the next header 6 bytes after the
    // body starts.
    at = body + size + (size & 1);
    if (at > end) break;
  }
  // Leftover bytes fewer than a chunk header (1 to 7 of them) mean a header was cut off.
  if (at < end) throw WavError("A chunk header is cut off by the end of the file.");
  if (!haveFormat) throw WavError("The file has no format chunk.");
  throw WavError("The file has no data chunk.");
}

std::size_t WavReader::read(std::span<std::int16_t> samples) {
  const std::size_t frames = static_cast<std::size_t>(
      std::min<std::uint64_t>(samples.size() / format_.channels, framesLeft_));
  if (frames == 0) return 0;
  const std::size_t count = frames * format_.channels;
  bytes_.resize(count * bytesPerSample);
  in_.read(reinterpret_cast<char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  // A short read inside the data chunk throws rather than returning part of the request.
  if (static_cast<std::size_t>(in_.gcount()) != bytes_.size())
    throw WavError("The file ended inside the data chunk.");
  for (std::size_t i = 0; i < count; ++i)
    samples[i] = static_cast<std::int16_t>(u16(bytes_, 2 * i));
  framesLeft_ -= frames;
  return frames;
}

}  // namespace kestrune::bench
