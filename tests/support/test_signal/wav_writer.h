#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace kestrune::test_signal {

// Writes a 16-bit PCM WAV file of 1 (mono) or 2 (stereo, interleaved left then right) channels.
// Throws std::invalid_argument for another channel count or a sample count that is not a whole
// number of frames, std::runtime_error when the file cannot be written.
void writeWavPcm16(const std::filesystem::path& path, std::span<const std::int16_t> samples,
                   unsigned channels, std::uint32_t sampleRate);

}  // namespace kestrune::test_signal
