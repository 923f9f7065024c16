// Uniform random numbers that are the same on every standard library, whose distributions may
// differ: bench inputs drawn from a fixed seed stay the same everywhere.
#pragma once

#include <random>

namespace kestrune::bench {

// Uniform in [low, high).
inline double portableUniform(std::mt19937_64& source, double low, double high) {
  constexpr double unit = 0x1.0p-53;
  return low + (high - low) * static_cast<double>(source() >> 11) * unit;
}

}  // namespace kestrune::bench
