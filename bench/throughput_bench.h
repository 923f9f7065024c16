// Decoding speed with bands of keyed stations: channel-seconds decoded per CPU second, the worst
// block and the decoder's memory.
#pragma once

#include "decoder.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrune::bench {

struct ThroughputCase {
  SampleKind kind;
  std::uint32_t sampleRate;
  float lowHz;
  float highHz;
  std::size_t stations;
};

struct ThroughputSettings {
  double signalSeconds;       // length of the synthesised band
  double minimumCpuSeconds;   // passes repeat until this much CPU time is spent ...
  std::size_t minimumPasses;  // ... and at least this many passes are done
};

// Runs every case and prints one row each, after a heading.
void runThroughputTable(std::span<const ThroughputCase> cases, const ThroughputSettings& settings);

}  // namespace kestrune::bench
