#pragma once

#include "cpu_clock.h"
#include "keyloom.h"

#include <cstdint>
#include <stdexcept>

namespace kestrune::bench {

// Passes of one input through one decoder and the process CPU time they took.
struct DecoderPasses {
  std::uint64_t count = 0;
  double cpuSeconds = 0.0;
};

// Runs pass() on the decoder, reset before each pass, until at least minimumCpuSeconds of process
// CPU time have gone by.
template <class Pass>
DecoderPasses repeatPasses(keyloom_decoder* decoder, double minimumCpuSeconds, Pass&& pass) {
  DecoderPasses passes;
  const double start = processCpuSeconds();
  while (passes.cpuSeconds < minimumCpuSeconds) {
    if (!kl_reset(decoder)) throw std::runtime_error("Could not reset the decoder.");
    pass();
    ++passes.count;
    passes.cpuSeconds = processCpuSeconds() - start;
  }
  return passes;
}

}  // namespace kestrune::bench
