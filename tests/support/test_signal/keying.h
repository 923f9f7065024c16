#pragma once

#include "test_signal/morse_code.h"

#include <cstddef>
#include <vector>

namespace kestrune::test_signal {

// Key-down level per sample, 0 (key up) to 1 (key down), for elements keyed from startSeconds on.
// Each edge is a raised-cosine ramp of riseSeconds that begins where the mark begins or ends, so
// the half-level points keep the marks' lengths.
std::vector<float> keyingEnvelope(const std::vector<Element>& elements, double sampleRate,
                                  double startSeconds, double riseSeconds, std::size_t frames);

// Key down from startSeconds to the end, with one raised-cosine rise.
std::vector<float> carrierEnvelope(double sampleRate, double startSeconds, double riseSeconds,
                                   std::size_t frames);

// Total length of the elements in seconds.
double keyedSeconds(const std::vector<Element>& elements);

}  // namespace kestrune::test_signal
