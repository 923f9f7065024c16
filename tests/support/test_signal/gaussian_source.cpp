/*
 * Advances a 64-bit counter through a splitmix64 step to get uniform values, and turns pairs of
 * them into normal values by Box-Muller.
 */
#include "test_signal/gaussian_source.h"

#include <cmath>
#include <numbers>

namespace kestrune::test_signal {

GaussianSource::GaussianSource(std::uint64_t seed) : state(seed) {}

double GaussianSource::uniform() {
  state += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  // 53 random bits, shifted off zero so that the logarithm below stays finite.
  return (static_cast<double>(z >> 11) + 0.5) * 0x1.0p-53;
}

double GaussianSource::next() {
  if (hasSpare) {
    hasSpare = false;
    return spare;
  }
  // Each pair of uniforms gives two independent normals; the sine one is kept for the next call,
  // so calls alternate between drawing a pair and returning the spare.
  const double radius = std::sqrt(-2.0 * std::log(uniform()));
  const double angle = 2.0 * std::numbers::pi * uniform();
  spare = radius * std::sin(angle);
  hasSpare = true;
  return radius * std::cos(angle);
}

}  // namespace kestrune::test_signal
