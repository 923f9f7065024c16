/*
 * Exercises the bench's command-line and decoder-setup path. parseDecodeOptions turns arguments
 * into DecodeOptions or throws UsageError, and decodeConfig combines those options with a file's
 * WavFormat into a keyloom_config. That config must be accepted by the KeyloomDecoder constructor
 * for the sample kind that inputKind picks. receiverBlockFrames is checked on its own for how it
 * scales the block size with the sample rate.
 */
#include "decode_config.h"
#include "decode_options.h"
#include "decoder.h"
#include "receiver_block.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

using namespace kestrune::bench;

namespace {

// Taking a vector of string_view lets each test pass a braced list of literals; literals have
// static storage, so the views stay valid after the call.
DecodeOptions parse(std::vector<std::string_view> arguments) {
  return parseDecodeOptions(arguments);
}

}  // namespace

TEST(DecodeOptions, ReadsBandEdgesChannelsAndFile) {
  // A negative low edge and a fractional high edge must both parse, since I/Q bands reach below
  // zero.
  const DecodeOptions options =
      parse({"--low", "-24000", "--high", "2500.5", "--channels", "64", "band.wav"});
  EXPECT_EQ(options.file, "band.wav");
  EXPECT_EQ(options.lowHz, -24000.0f);
  EXPECT_EQ(options.highHz, 2500.5f);
  EXPECT_EQ(options.channelLimit, 64u);

  const DecodeOptions defaults = parse({"band.wav"});
  // An edge that is not given reads as false, which leaves the choice of band to decodeConfig and
  // the file's format.
  EXPECT_FALSE(defaults.lowHz);
  EXPECT_FALSE(defaults.highHz);
  EXPECT_EQ(defaults.channelLimit, 32u);
  EXPECT_FALSE(defaults.trace);
  // --help needs no file, and --trace may come after the file, so options and the file name can
  // come in any order.
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"band.wav", "--trace"}).trace);
}

TEST(DecodeOptions, RejectsUnusableCommandLines) {
  // Each line must throw UsageError: no arguments, no file, two files, an unknown option, an
  // option with no value, a value with trailing text, a non-finite value, and channel counts that
  // are zero, negative, fractional, 1025, or too big for any integer type.
  const std::vector<std::vector<std::string_view>> lines = {
      {},
      {"--low", "100"},
      {"a.wav", "b.wav"},
      {"--verbose", "a.wav"},
      {"a.wav", "--low"},
      {"--low", "abc", "a.wav"},
      {"--low", "100Hz", "a.wav"},
      {"--high", "inf", "a.wav"},
      {"--high", "nan", "a.wav"},
      {"--channels", "0", "a.wav"},
      {"--channels", "-1", "a.wav"},
      {"--channels", "1.5", "a.wav"},
      {"--channels", "1025", "a.wav"},
      {"--channels", "99999999999999999999999", "a.wav"},
  };
  for (const auto& line : lines) {
    // Joins the arguments into the trace, so a failure names the command line that was accepted.
    std::string joined;
    for (std::string_view argument : line) joined += std::string(argument) + " ";
    SCOPED_TRACE(joined);
    EXPECT_THROW(parse(line), UsageError);
  }
}

// The default band must be one the decoder takes at every rate a file may carry, for audio and
// for I/Q (whose edges sit exactly at half the rate).
TEST(DecodeConfig, DefaultBandIsAcceptedAtCommonRates) {
  const std::uint32_t rates[] = {8000,  11025, 12000, 16000,  22050,
                                 44100, 48000, 96000, 192000, 384000};
  for (std::uint32_t rate : rates) {
    for (unsigned channels : {1u, 2u}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channels");
      const WavFormat format{.sampleRate = rate, .channels = channels, .frames = 0};
      // Two channels are taken as I/Q, with the band spanning the whole rate, so 48000 gives
      // -24000 to 24000. Mono gets 100 Hz up to the smaller of 3000 and half the rate; 8000 gives
      // min(3000, 4000) = 3000.
      const keyloom_config config = decodeConfig(parse({"a.wav"}), format);
      if (channels == 2) {
        EXPECT_EQ(config.low_hz, -static_cast<float>(rate) / 2.0f);
        EXPECT_EQ(config.high_hz, static_cast<float>(rate) / 2.0f);
      } else {
        EXPECT_EQ(config.low_hz, 100.0f);
        EXPECT_EQ(config.high_hz, std::min(3000.0f, static_cast<float>(rate) / 2.0f));
      }
      EXPECT_EQ(config.max_channels, 32u);
      // inputKind gives the sample kind from the format. The decoder must not throw for the
      // default band at any of these rates.
      EXPECT_NO_THROW(KeyloomDecoder(config, inputKind(format)));
    }
  }
}

TEST(DecodeConfig, OptionsOverrideTheDefaults) {
  // The low edge is overridden to -5000. The high edge keeps its I/Q default of 192000 / 2 =
  // 96000, and the channel limit becomes 8.
  const WavFormat iq{.sampleRate = 192000, .channels = 2, .frames = 0};
  const keyloom_config config =
      decodeConfig(parse({"--low", "-5000", "--channels", "8", "a.wav"}), iq);
  EXPECT_EQ(config.low_hz, -5000.0f);
  EXPECT_EQ(config.high_hz, 96000.0f);
  EXPECT_EQ(config.max_channels, 8u);
  EXPECT_EQ(config.sample_rate, 192000u);
  EXPECT_EQ(inputKind(iq), SampleKind::Iq);
}

TEST(ReceiverBlock, ScalesTheBlockWithTheRateToTheNearestFrame) {
  // The block is 512 frames at 48000 Hz and is scaled to the nearest frame: 44100 × 512 / 48000 =
  // 470.4 gives 470, and 11025 gives 117.6, which rounds to 118. A rate of 1 would round to 0, yet
  // 1 frame comes back. At the largest 32-bit rate the product is about 2.2 × 10^12, so it must be
  // computed wider than 32 bits.
  EXPECT_EQ(receiverBlockFrames(48000), 512u);
  EXPECT_EQ(receiverBlockFrames(192000), 2048u);
  EXPECT_EQ(receiverBlockFrames(44100), 470u);  // 470.4
  EXPECT_EQ(receiverBlockFrames(11025), 118u);  // 117.6
  EXPECT_EQ(receiverBlockFrames(1), 1u);
  EXPECT_EQ(receiverBlockFrames(4294967295u), 45812984u);  // no overflow in 32 bits
}

}  // namespace kestrune
