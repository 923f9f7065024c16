/*
 * Copies recorded 16-bit frames into the caller's buffer: zeros for a hole, unchanged frames for
 * equal channel counts, and stereo pairs averaged into mono otherwise.
 */
#include "desktop_audio/frame_copy.h"

#include <algorithm>

namespace kestrune {

void copyFrames(const std::int16_t* source, int sourceChannels, std::int16_t* target,
                int targetChannels, std::uint64_t frames) {
  const std::uint64_t samples = frames * static_cast<std::uint64_t>(targetChannels);
  if (source == nullptr) {
    std::fill_n(target, samples, std::int16_t{0});
  } else if (sourceChannels == targetChannels) {
    std::copy_n(source, samples, target);
  } else {
    for (std::uint64_t frame = 0; frame < frames; ++frame) {
      // Widened to 32 bits so 32767 + 32767 cannot overflow; left 3 and right -4 sum to -1, which
      // halves to 0.
      const std::int32_t left = source[2 * frame];
      const std::int32_t right = source[2 * frame + 1];
      target[frame] = static_cast<std::int16_t>((left + right) / 2);
    }
  }
}

}  // namespace kestrune
