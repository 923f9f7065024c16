#pragma once

#include <cstdint>

namespace kestrune::test_signal {

// Deterministic standard normal values from a seed (splitmix64 and Box-Muller), the same on every
// platform and standard library.
class GaussianSource {
 public:
  explicit GaussianSource(std::uint64_t seed);
  double next();

 private:
  double uniform();

  std::uint64_t state;
  double spare = 0.0;
  bool hasSpare = false;
};

}  // namespace kestrune::test_signal
