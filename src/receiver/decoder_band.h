// The keyloom configuration for a decode range: the decoder's window and a band that reaches
// twelve decoder bins beyond the range on each side, within the input's spectrum.
#pragma once

#include <utility>

#include "keyloom.h"
#include "decoder/keyloom_decoder.h"

namespace kestrune {

// `range` is {low, high} in Hz (signed offsets for I/Q); `sampleRate` in Hz.
keyloom_config decoderConfig(SampleKind kind, int sampleRate, std::pair<int, int> range,
                             int channelSlots);

}  // namespace kestrune
