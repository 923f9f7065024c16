// keyloom-decode: decodes the Morse signals in a 16-bit PCM WAV file and prints one line per
// channel that produced text anywhere in the file, or with --trace the channels every 75 ms of
// input as the program reads them. Mono files are audio, stereo files I/Q with I on the left. The
// samples reach the decoder in the receiver's block size.
#include "channel_reads.h"
#include "decode_config.h"
#include "decode_options.h"
#include "channel_transcripts.h"
#include "decoder.h"
#include "receiver_block.h"
#include "wav_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kestrune;
using namespace kestrune::bench;

// A file or setting this program cannot decode; the message is one sentence.
class InputRejected : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum ExitStatus { success = 0, failure = 1, rejected = 2 };

// Far above any rate the receiver feeds; keeps an absurd header from sizing a giant transform.
constexpr std::uint32_t highestSampleRate = 1'000'000;

void checkRate(const WavFormat& format) {
  if (format.sampleRate > highestSampleRate)
    throw InputRejected("The sample rate of " + std::to_string(format.sampleRate) +
                        " Hz is above the " + std::to_string(highestSampleRate) +
                        " Hz this program decodes.");
}

std::string describe(const keyloom_config& config) {
  char text[160];
  std::snprintf(text, sizeof text, "%g to %g Hz at %u Hz with %llu channels", config.low_hz,
                config.high_hz, static_cast<unsigned>(config.sample_rate),
                static_cast<unsigned long long>(config.max_channels));
  return text;
}

KeyloomDecoder openDecoder(const DecodeOptions& options, const WavFormat& format) {
  const keyloom_config config = decodeConfig(options, format);
  try {
    return KeyloomDecoder(config, inputKind(format));
  } catch (const KeyloomError& e) {
    throw InputRejected("The decoder cannot work on " + describe(config) + " (" +
                        std::strerror(e.code()) + ").");
  }
}

void printTranscripts(KeyloomDecoder& decoder, WavReader& reader, std::span<std::int16_t> block) {
  ChannelTranscripts transcripts;
  while (const std::size_t frames = reader.read(block)) {
    decoder.process(block.data(), frames);
    transcripts.update(decoder);
  }
  decoder.flush();
  transcripts.update(decoder);
  for (const ChannelReport& report : transcripts.reports())
    std::printf("%s\n", formatChannelReport(report).c_str());
}

void printReads(KeyloomDecoder& decoder, WavReader& reader, std::span<std::int16_t> block) {
  ChannelReadClock clock(reader.format().sampleRate);
  while (const std::size_t frames = reader.read(block)) {
    decoder.process(block.data(), frames);
    if (clock.advance(frames))
      std::printf("%s\n", formatChannelRead(clock.seconds(), currentChannels(decoder)).c_str());
  }
}

void decodeFile(const DecodeOptions& options) {
  if (!std::filesystem::is_regular_file(options.file))
    throw InputRejected("The file does not exist or is not a regular file.");
  std::ifstream file(options.file, std::ios::binary);
  if (!file) throw InputRejected("The file could not be opened.");
  WavReader reader(file);
  const WavFormat& format = reader.format();
  checkRate(format);
  KeyloomDecoder decoder = openDecoder(options, format);
  std::vector<std::int16_t> block(receiverBlockFrames(format.sampleRate) * format.channels);
  if (options.trace)
    printReads(decoder, reader, block);
  else
    printTranscripts(decoder, reader, block);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  DecodeOptions options;
  try {
    options = parseDecodeOptions(arguments);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "keyloom-decode: %s\n%s", e.what(), decodeUsage);
    return rejected;
  }
  if (options.help) {
    std::fputs(decodeUsage, stdout);
    return success;
  }
  const std::string name = options.file.string();
  try {
    decodeFile(options);
  } catch (const WavError& e) {
    std::fprintf(stderr, "keyloom-decode: %s: %s\n", name.c_str(), e.what());
    return rejected;
  } catch (const InputRejected& e) {
    std::fprintf(stderr, "keyloom-decode: %s: %s\n", name.c_str(), e.what());
    return rejected;
  } catch (const KeyloomError& e) {
    std::fprintf(stderr, "keyloom-decode: %s: %s\n", name.c_str(), failureText(e).c_str());
    return failure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "keyloom-decode: %s: %s\n", name.c_str(), e.what());
    return failure;
  }
  return std::fflush(stdout) == 0 ? success : failure;
}
