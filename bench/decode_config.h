// The decoder configuration keyloom-decode uses for a file.
#pragma once

#include "decode_options.h"
#include "decoder.h"
#include "keyloom.h"
#include "wav_reader.h"

namespace kestrune::bench {

// Default band for audio input, Hz; the upper edge is capped at half the rate.
inline constexpr float defaultAudioLowHz = 100.0f;
inline constexpr float defaultAudioHighHz = 3000.0f;

// Mono files are audio, stereo files I/Q.
SampleKind inputKind(const WavFormat& format);

// The decoder's own defaults with the file's rate, the channel limit and the band: the options'
// edges where given, otherwise 100 to 3000 Hz (at most half the rate) for audio and the whole
// span from -rate/2 to rate/2 for I/Q.
keyloom_config decodeConfig(const DecodeOptions& options, const WavFormat& format);

}  // namespace kestrune::bench
