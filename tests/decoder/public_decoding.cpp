/*
 * Builds decoders from kl_config_init defaults and runs a synthesized mix through the public calls
 * as 16-bit samples, in the block sizes the receiver uses, then flushes. The query helpers read
 * channels, characters and text back into standard containers. Each library call is checked with
 * EXPECT or ASSERT, so a failing call marks the test as failed.
 */
#include "public_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "test_signal/pcm.h"

namespace kestrune::decoder_test {
namespace {

// The receiver hands over rate x 512 / 48000 frames at a time.
constexpr std::size_t audioBlock = 512;
// 192000 × 512 / 48000 = 2048 pairs per I/Q block.
constexpr std::size_t iqBlock = 2048;

}  // namespace

// Only the band is set; the sample rate stays at the library default.
PublicDecoderPtr audioDecoder(float lowHz, float highHz) {
  keyloom_config config;
  kl_config_init(&config);
  config.low_hz = lowHz;
  config.high_hz = highHz;
  return PublicDecoderPtr(kl_new(&config));
}

PublicDecoderPtr iqDecoder(float lowHz, float highHz) {
  keyloom_config config;
  kl_config_init(&config);
  config.sample_rate = static_cast<std::uint32_t>(iqRate);
  config.low_hz = lowHz;
  config.high_hz = highHz;
  return PublicDecoderPtr(kl_new_iq(&config));
}

void decode(keyloom_decoder* decoder, const test_signal::Mix& mix,
            const std::function<void()>& afterBlock) {
  const std::vector<std::int16_t> pcm = test_signal::toPcm16(mix.samples);
  const bool iq = mix.layout == test_signal::SampleLayout::Iq;
  const std::size_t block = iq ? iqBlock : audioBlock;
  for (std::size_t at = 0; at < mix.frames; at += block) {
    // The last block holds whatever frames remain, so a mix that is not a whole number of blocks
    // is still fed in full.
    const std::size_t n = std::min(block, mix.frames - at);
    // I/Q samples are interleaved, so the offset doubles while n still counts pairs.
    const int fed = iq ? kl_process_iq_s16(decoder, pcm.data() + 2 * at, n)
                       : kl_process_s16(decoder, pcm.data() + at, n);
    ASSERT_EQ(fed, 1);
    if (afterBlock) afterBlock();
  }
  ASSERT_EQ(kl_flush(decoder), 1);
}

std::vector<keyloom_channel> channels(const keyloom_decoder* decoder) {
  std::vector<keyloom_channel> list(kl_get_channel_count(decoder));
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(kl_get_channel(decoder, i, &list[i]), 1);
  return list;
}

std::optional<keyloom_channel> channelAt(const keyloom_decoder* decoder, double hz) {
  keyloom_geometry geometry;
  EXPECT_EQ(kl_get_geometry(decoder, &geometry), 1);
  std::optional<keyloom_channel> best;
  for (const keyloom_channel& channel : channels(decoder)) {
    const double distance = std::abs(channel.frequency_hz - hz);
    // Accepts channels up to two bins away, inclusive; on equal distance the earlier channel is
    // kept.
    if (distance <= 2.0 * geometry.bin_hz &&
        (!best || distance < std::abs(best->frequency_hz - hz)))
      best = channel;
  }
  return best;
}

std::vector<keyloom_character> characters(const keyloom_decoder* decoder, std::uint64_t id) {
  const keyloom_character* list = nullptr;
  std::size_t count = 0;
  EXPECT_EQ(kl_get_characters(decoder, id, &list, &count), 1);
  // With no records the list pointer is not read, so an empty result never builds a vector from
  // it.
  return count == 0 ? std::vector<keyloom_character>{}
                    : std::vector<keyloom_character>(list, list + count);
}

std::string text(const keyloom_decoder* decoder, std::uint64_t id) {
  std::size_t needed = 0;
  // The first call, with no buffer, only reports the size including the terminator; the second
  // fills the buffer, and the resize removes the terminator.
  EXPECT_EQ(kl_get_text(decoder, id, nullptr, 0, &needed), 1);
  std::string out(needed, '\0');
  EXPECT_EQ(kl_get_text(decoder, id, out.data(), out.size(), &needed), 1);
  out.resize(needed - 1);
  return out;
}

std::string trimmed(std::string s) {
  // When the string is all blanks, find_last_not_of gives npos, and npos + 1 wraps to 0, so the
  // whole string is erased.
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace kestrune::decoder_test
