// Command line of keyloom-decode.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

namespace kestrune::bench {

// A command line that cannot be used; the message is one sentence.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::uint64_t defaultChannelLimit = 32;

struct DecodeOptions {
  std::filesystem::path file;
  std::optional<float> lowHz;   // lower band edge; the default depends on the file
  std::optional<float> highHz;  // upper band edge; the default depends on the file
  std::uint64_t channelLimit = defaultChannelLimit;
  bool trace = false;  // the channels every 75 ms of input instead of the texts
  bool help = false;
};

extern const char* const decodeUsage;

// Parses the arguments after the program name; throws UsageError.
DecodeOptions parseDecodeOptions(std::span<const std::string_view> arguments);

}  // namespace kestrune::bench
