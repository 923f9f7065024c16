#pragma once

#include <cstdint>

namespace kestrune::bench {

// The receiver hands the decoder blocks of 512 frames at 48 kHz, scaled with the rate to the
// nearest frame.
inline constexpr std::uint64_t referenceBlockFrames = 512;
inline constexpr std::uint64_t referenceBlockRate = 48000;

constexpr std::uint64_t receiverBlockFrames(std::uint32_t sampleRate) {
  const std::uint64_t frames =
      (static_cast<std::uint64_t>(sampleRate) * referenceBlockFrames + referenceBlockRate / 2) /
      referenceBlockRate;
  return frames > 0 ? frames : 1;
}

}  // namespace kestrune::bench
