/*
 * Drives WavReader over byte images built with wav_bytes, read from an istringstream. Well-formed
 * layouts must report the expected channels, rate and whole-frame count, and give back exactly the
 * expected samples. Malformed or unsupported images must throw WavError with a printable message
 * containing a given phrase. A last test reads in 64-frame blocks and checks the number of calls
 * and the end of the data.
 */
#include "wav_bytes.h"
#include "wav_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace kestrune {

using namespace kestrune::bench;
using namespace kestrune::bench_test;

namespace {

// Extremes and values whose two bytes differ, such as 258 = 0x0102, catch swapped byte order.
const std::vector<std::int16_t> monoSamples = {0, 1, -1, 32767, -32768, 258, -259};
const std::vector<std::int16_t> stereoSamples = {100, -100, 32767, -32768, 7, 8};
const FormatFields mono{};
// Two channels of 2 bytes make a 4-byte frame.
const FormatFields stereo{.channels = 2, .blockAlign = 4};

struct Readable {
  const char* label;
  std::string bytes;
  unsigned channels;
  std::uint32_t sampleRate;
  std::vector<std::int16_t> samples;  // whole frames expected back
};

struct Unreadable {
  const char* label;
  std::string bytes;
  const char* message;  // part of the error's sentence
};

// Reads every frame in blocks of three frames.
std::vector<std::int16_t> readAll(WavReader& reader) {
  std::vector<std::int16_t> all;
  std::vector<std::int16_t> block(3 * reader.format().channels);
  while (const std::size_t frames = reader.read(block))
    all.insert(all.end(), block.begin(), block.begin() + frames * reader.format().channels);
  return all;
}

// Among these, a stereo body of 5 samples holds 2 whole frames, so {1, 2, 3, 4} comes back and the
// frame count is 4 / 2 = 2. A RIFF size beyond the file, junk after the RIFF chunk, and a chunk
// after the data whose size runs past the end are all accepted.
std::vector<Readable> readableFiles() {
  const std::string monoData = chunk("data", samples(monoSamples));
  const std::string monoFormat = chunk("fmt ", formatBody(mono));
  return {
      {"plain mono", riff(monoFormat + monoData), 1, 48000, monoSamples},
      {"plain stereo",
       riff(chunk("fmt ", formatBody(stereo)) + chunk("data", samples(stereoSamples))), 2, 48000,
       stereoSamples},
      {"unknown chunks of odd size are skipped with their pad byte",
       riff(chunk("LIST", "abc") + monoFormat + chunk("fact", "12345") + monoData), 1, 48000,
       monoSamples},
      {"a second format chunk is ignored",
       riff(monoFormat + chunk("fmt ", formatBody(stereo)) + monoData), 1, 48000, monoSamples},
      {"format chunk with an empty extension",
       riff(chunk("fmt ", formatBody(mono) + u16(0)) + monoData), 1, 48000, monoSamples},
      {"extensible PCM",
       riff(chunk("fmt ", extensibleFormatBody(stereo, 1)) + chunk("data", samples(stereoSamples))),
       2, 48000, stereoSamples},
      {"a partial frame at the end is dropped",
       riff(chunk("fmt ", formatBody(stereo)) + chunk("data", samples({1, 2, 3, 4, 5}))),
       2,
       48000,
       {1, 2, 3, 4}},
      {"empty data", riff(monoFormat + chunk("data", "")), 1, 48000, {}},
      {"odd rate", riff(chunk("fmt ", formatBody({.sampleRate = 11025})) + monoData), 1, 11025,
       monoSamples},
      {"bytes after the RIFF chunk are not chunks", riff(monoFormat + monoData) + "junk", 1, 48000,
       monoSamples},
      {"a RIFF size beyond the file, as a streaming writer leaves it",
       "RIFF" + u32(0xffffffff) + "WAVE" + monoFormat + monoData, 1, 48000, monoSamples},
      {"chunks after the data are not read",
       riff(monoFormat + monoData + chunkWithSize("LIST", 1000, "")), 1, 48000, monoSamples},
  };
}

// A 3-byte RIFF size cannot cover "WAVE". A 7-sample data chunk is 14 bytes, so declaring 16 runs
// one frame past the file. Chunk names in messages are escaped: bytes outside printable ASCII, and
// the backslash, become \x with two hex digits, while '"' stays as it is. The control-byte name
// needs an explicit length because it contains a NUL.
std::vector<Unreadable> unreadableFiles() {
  const std::string monoData = chunk("data", samples(monoSamples));
  const std::string monoFormat = chunk("fmt ", formatBody(mono));
  auto withFormat = [&](const FormatFields& fields) {
    return riff(chunk("fmt ", formatBody(fields)) + monoData);
  };
  return {
      {"empty", "", "too short"},
      {"shorter than a RIFF header", "RIFF" + u32(4) + "WAV", "too short"},
      {"not RIFF", "RIFX" + u32(4) + "WAVE" + monoFormat + monoData, "not a RIFF/WAVE"},
      {"not WAVE", "RIFF" + u32(4) + "AVI " + monoFormat + monoData, "not a RIFF/WAVE"},
      {"RIFF size below the WAVE tag", "RIFF" + u32(3) + "WAVE" + monoFormat + monoData,
       "too small"},
      {"float samples", withFormat({.tag = 3, .bits = 32}), "not PCM"},
      {"A-law", withFormat({.tag = 6, .bits = 8}), "not PCM"},
      {"extensible float", riff(chunk("fmt ", extensibleFormatBody(mono, 3)) + monoData),
       "not PCM"},
      {"extensible without its extension",
       riff(chunk("fmt ", formatBody({.tag = 0xfffe}) + u16(0)) + monoData),
       "extensible format chunk is too short"},
      {"8-bit", withFormat({.blockAlign = 1, .bits = 8}), "8-bit"},
      {"24-bit", withFormat({.blockAlign = 3, .bits = 24}), "24-bit"},
      {"no channels", withFormat({.channels = 0, .blockAlign = 0}), "0 channels"},
      {"three channels", withFormat({.channels = 3, .blockAlign = 6}), "3 channels"},
      {"rate 0", withFormat({.sampleRate = 0}), "0 Hz"},
      {"block alignment of another layout", withFormat({.blockAlign = 4}), "block alignment"},
      {"format chunk too short", riff(chunk("fmt ", formatBody(mono).substr(0, 14)) + monoData),
       "format chunk is too short"},
      {"no format chunk", riff(monoData), "before the format chunk"},
      {"data before the format", riff(monoData + monoFormat), "before the format chunk"},
      {"no data chunk", riff(monoFormat + chunk("LIST", "info")), "no data chunk"},
      {"no chunks at all", riff(""), "no format chunk"},
      {"data beyond the file",
       riff(monoFormat + chunkWithSize("data", 0xffffffff, samples(monoSamples))),
       "data chunk runs beyond"},
      {"data one byte beyond the file",
       riff(monoFormat + chunkWithSize("data",
                                       static_cast<std::uint32_t>(2 * monoSamples.size() + 2),
                                       samples(monoSamples))),
       "data chunk runs beyond"},
      {"format chunk cut off", riff(chunkWithSize("fmt ", 16, formatBody(mono).substr(0, 10))),
       "cut off"},
      {"unknown chunk cut off", riff(monoFormat + chunkWithSize("LIST", 100, "abcd")), "cut off"},
      {"chunk header cut off", riff(monoFormat + "dat"), "header is cut off"},
      {"first chunk header cut off", riff("fmt"), "header is cut off"},
      {"chunk name of control bytes cut off",
       riff(monoFormat + chunkWithSize(std::string("a\0\n\x1b", 4), 100, "x")),
       "The chunk \"a\\x00\\x0a\\x1b\" is cut off"},
      {"chunk name of high bytes and a backslash cut off",
       riff(monoFormat + chunkWithSize("\xff\\\x7f\"", 100, "x")),
       "The chunk \"\\xff\\x5c\\x7f\"\" is cut off"},
  };
}

}  // namespace

TEST(WavReader, ReadsEveryWellFormedLayout) {
  for (const Readable& file : readableFiles()) {
    SCOPED_TRACE(file.label);
    std::istringstream in(file.bytes);
    WavReader reader(in);
    EXPECT_EQ(reader.format().channels, file.channels);
    EXPECT_EQ(reader.format().sampleRate, file.sampleRate);
    EXPECT_EQ(reader.format().frames, file.samples.size() / file.channels);
    EXPECT_EQ(readAll(reader), file.samples);
  }
}

TEST(WavReader, RejectsEveryMalformedOrUnsupportedFile) {
  // Only WavError is caught, so any other exception fails the test. Every message character must
  // be printable ASCII, from ' ' to '~'.
  for (const Unreadable& file : unreadableFiles()) {
    SCOPED_TRACE(file.label);
    std::istringstream in(file.bytes);
    try {
      WavReader reader(in);
      ADD_FAILURE() << "accepted";
    } catch (const WavError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(file.message), std::string::npos) << message;
      EXPECT_TRUE(std::all_of(message.begin(), message.end(), [](char c) {
        return c >= ' ' && c <= '~';
      })) << message;
    }
  }
}

TEST(WavReader, ReadsTheDataInBlocksOfAnySize) {
  std::vector<std::int16_t> values(1001);
  // The values step by 37 from -16000 and fit in 16 bits up to 21000 at index 1000.
  for (std::size_t i = 0; i < values.size(); ++i)
    values[i] = static_cast<std::int16_t>(i * 37 - 16000);
  std::istringstream in(wavFile(values, 1, 8000));
  WavReader reader(in);
  std::vector<std::int16_t> all;
  std::vector<std::int16_t> block(64);
  std::size_t calls = 0;
  while (const std::size_t frames = reader.read(block)) {
    all.insert(all.end(), block.begin(), block.begin() + frames);
    ++calls;
  }
  EXPECT_EQ(all, values);
  // 1001 frames in blocks of 64 take 15 full calls and one call of 41, which is 16. After the end,
  // read keeps returning 0.
  EXPECT_EQ(calls, (values.size() + 63) / 64);
  EXPECT_EQ(reader.read(block), 0u);
}

}  // namespace kestrune
