// Keyed test signals through the decoder's public interface, in 16-bit blocks as the receiver
// hands them over, and what its queries read back.
#pragma once

#include "keyloom.h"
#include "test_signal/signal_mix.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::decoder_test {

struct PublicDecoderDeleter {
  void operator()(keyloom_decoder* decoder) const { kl_delete(decoder); }
};
using PublicDecoderPtr = std::unique_ptr<keyloom_decoder, PublicDecoderDeleter>;

inline constexpr double audioRate = 48000.0;
inline constexpr double iqRate = 192000.0;

PublicDecoderPtr audioDecoder(float lowHz = 200.0f, float highHz = 1200.0f);
PublicDecoderPtr iqDecoder(float lowHz, float highHz);

// Feeds the mix as 16-bit blocks (rate x 512 / 48000 frames), calling afterBlock after each one,
// then flushes.
void decode(keyloom_decoder* decoder, const test_signal::Mix& mix,
            const std::function<void()>& afterBlock = {});

std::vector<keyloom_channel> channels(const keyloom_decoder* decoder);
// The channel closest to a frequency, when one lies within two bins of it.
std::optional<keyloom_channel> channelAt(const keyloom_decoder* decoder, double hz);
std::vector<keyloom_character> characters(const keyloom_decoder* decoder, std::uint64_t id);
std::string text(const keyloom_decoder* decoder, std::uint64_t id);
// The text without the blanks that close the last word.
std::string trimmed(std::string s);

}  // namespace kestrune::decoder_test
