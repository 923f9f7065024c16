#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kestrune::test_signal {

// 16-bit samples: x times 32768 rounded to the nearest integer and limited to -32768 .. 32767,
// the inverse of the decoder's 2^-15 scale.
std::vector<std::int16_t> toPcm16(std::span<const float> samples);

}  // namespace kestrune::test_signal
