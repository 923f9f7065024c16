/*
 * Turns float samples into 16-bit PCM: each is scaled by 32768, rounded with std::nearbyint and
 * clamped, so 0.5 gives 16384 and 1.0 clamps to 32767.
 */
#include "test_signal/pcm.h"

#include <algorithm>
#include <cmath>

namespace kestrune::test_signal {

std::vector<std::int16_t> toPcm16(std::span<const float> samples) {
  constexpr double fullScale = 32768.0;
  std::vector<std::int16_t> pcm(samples.size());
  std::transform(samples.begin(), samples.end(), pcm.begin(), [](float x) {
    const double scaled = std::nearbyint(static_cast<double>(x) * fullScale);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
  });
  return pcm;
}

}  // namespace kestrune::test_signal
