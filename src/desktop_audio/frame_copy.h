// Recorded frames into the caller's buffer.
#pragma once

#include <cstdint>

namespace kestrune {

// Writes `frames` frames of `targetChannels` samples. With equal channel counts the frames are
// copied unchanged; a stereo source into a mono target gives (left + right) / 2, truncated toward
// zero. A null `source` (a hole in the recording) writes silence.
void copyFrames(const std::int16_t* source, int sourceChannels, std::int16_t* target,
                int targetChannels, std::uint64_t frames);

}  // namespace kestrune
