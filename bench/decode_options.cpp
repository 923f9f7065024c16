/*
 * Turns keyloom-decode's argument list into DecodeOptions, rejecting anything unusable with a
 * one-sentence UsageError. parseDecodeOptions walks the arguments once: flags set booleans, and
 * value options consume the next argument and hand it to parseFrequency or parseChannelLimit. Both
 * of those go through parseNumber's whole-text check before applying their own range rule. A bare
 * argument becomes the file, and only one is accepted. decodeUsage describes the same options and
 * defaults.
 */
#include "decode_options.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace kestrune::bench {
namespace {

// Far above the receiver's own limit; keeps a mistyped count from sizing a huge decoder.
constexpr std::uint64_t largestChannelLimit = 1024;

// The whole text must be consumed: for "12x" from_chars stops at the x without an error, so the
// end-pointer test is what rejects it. Empty text and out-of-range values set an error code and
// are reported the same way.
template <typename Number>
Number parseNumber(std::string_view option, std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw UsageError("The value \"" + std::string(text) + "\" of " + std::string(option) +
                     " is not a number.");
  return value;
}

float parseFrequency(std::string_view option, std::string_view text) {
  const auto hz = parseNumber<float>(option, text);
  // from_chars for float accepts "inf" and "nan" as numbers, so finiteness needs its own test.
  if (!std::isfinite(hz))
    throw UsageError("The value of " + std::string(option) + " must be a finite frequency.");
  return hz;
}

std::uint64_t parseChannelLimit(std::string_view option, std::string_view text) {
  const auto limit = parseNumber<std::uint64_t>(option, text);
  // Accepts 1 through 1024, so "0" and "1025" both throw. A text like "-5" has already failed in
  // parseNumber, because from_chars for an unsigned type takes no minus sign.
  if (limit == 0 || limit > largestChannelLimit)
    throw UsageError("The value of " + std::string(option) + " must be from 1 to " +
                     std::to_string(largestChannelLimit) + ".");
  return limit;
}

}  // namespace

const char* const decodeUsage =
    "Usage: keyloom-decode [--low HZ] [--high HZ] [--channels N] [--trace] FILE.wav\n"
    "Decodes the Morse signals in a 16-bit PCM WAV file: mono as audio, stereo as I/Q (I left).\n"
    "  --low HZ      lower band edge (default 100 for audio, -rate/2 for I/Q)\n"
    "  --high HZ     upper band edge (default 3000 or rate/2 for audio, rate/2 for I/Q)\n"
    "  --channels N  most channels decoded at once, 1 to 1024 (default 32)\n"
    "  --trace       the channels as the program reads them, every 75 ms of input: one line a\n"
    "                read with the seconds, the count and each channel's id:Hz:dB\n"
    "Prints one line per channel: frequency, speed, SNR and the decoded text.\n";

DecodeOptions parseDecodeOptions(std::span<const std::string_view> arguments) {
  DecodeOptions options;
  bool haveFile = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Help is only recorded, and parsing goes on, so a later bad argument still throws.
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      continue;
    }
    if (argument == "--trace") {
      options.trace = true;
      continue;
    }
    const bool takesValue = argument == "--low" || argument == "--high" || argument == "--channels";
    if (takesValue) {
      if (i + 1 == arguments.size())
        throw UsageError("The option " + std::string(argument) + " needs a value.");
      // Advancing i here makes the loop skip the value, so "--low -200" reads -200 as a number
      // rather than as an unknown option.
      const std::string_view value = arguments[++i];
      if (argument == "--low")
        options.lowHz = parseFrequency(argument, value);
      else if (argument == "--high")
        options.highHz = parseFrequency(argument, value);
      else
        options.channelLimit = parseChannelLimit(argument, value);
      continue;
    }
    // Reached only after the known options, so any other dash-led word, "-" alone included, is
    // unknown.
    if (argument.starts_with('-'))
      throw UsageError("Unknown option " + std::string(argument) + ".");
    if (haveFile) throw UsageError("Only one file can be decoded at a time.");
    options.file = std::filesystem::path(std::string(argument));
    haveFile = true;
  }
  // With --help the file may be absent; the options then carry an empty path.
  if (!haveFile && !options.help) throw UsageError("Name the WAV file to decode.");
  return options;
}

}  // namespace kestrune::bench
