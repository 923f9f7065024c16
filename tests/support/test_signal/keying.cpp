/*
 * Builds per-sample amplitude envelopes from Morse element timing. Each mark adds a smooth rise at
 * its start and a smooth fall at its end, gaps only advance time, and the summed level is clamped
 * to 0..1 before conversion to float.
 */
#include "test_signal/keying.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrune::test_signal {
namespace {

// 0 before the edge, a raised-cosine rise over riseSeconds, 1 after.
double ramp(double sinceEdge, double riseSeconds) {
  if (sinceEdge <= 0.0) return 0.0;
  if (sinceEdge >= riseSeconds) return 1.0;
  return 0.5 - 0.5 * std::cos(std::numbers::pi * sinceEdge / riseSeconds);
}

std::size_t sampleAt(double seconds, double sampleRate, std::size_t frames) {
  // Rounds up, picking the first sample at or after the time: 0.5 s at 8000 Hz is sample 4000,
  // 0.50001 s is sample 4001; the result never exceeds frames.
  const double index = std::ceil(seconds * sampleRate);
  if (index <= 0.0) return 0;
  return std::min(frames, static_cast<std::size_t>(index));
}

}  // namespace

std::vector<float> keyingEnvelope(const std::vector<Element>& elements, double sampleRate,
                                  double startSeconds, double riseSeconds, std::size_t frames) {
  std::vector<double> level(frames, 0.0);
  double markStart = startSeconds;
  for (const Element& element : elements) {
    const double markEnd = markStart + element.seconds;
    if (isMark(element.kind)) {
      const std::size_t first = sampleAt(markStart, sampleRate, frames);
      // Past markEnd plus one rise both ramps are 1 and their difference is 0, so later samples
      // are skipped. The half-level points, half a rise after markStart and after markEnd, stay
      // one mark length apart.
      const std::size_t last = sampleAt(markEnd + riseSeconds, sampleRate, frames);
      for (std::size_t k = first; k < last; ++k) {
        const double t = static_cast<double>(k) / sampleRate;
        // Adding rather than assigning lets a tail overlap the next mark when a gap is shorter
        // than the rise; the clamp below caps the sum.
        level[k] += ramp(t - markStart, riseSeconds) - ramp(t - markEnd, riseSeconds);
      }
    }
    markStart = markEnd;
  }
  std::vector<float> envelope(frames);
  std::transform(level.begin(), level.end(), envelope.begin(),
                 [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); });
  return envelope;
}

std::vector<float> carrierEnvelope(double sampleRate, double startSeconds, double riseSeconds,
                                   std::size_t frames) {
  std::vector<float> envelope(frames);
  for (std::size_t k = 0; k < frames; ++k) {
    const double t = static_cast<double>(k) / sampleRate;
    envelope[k] = static_cast<float>(ramp(t - startSeconds, riseSeconds));
  }
  return envelope;
}

double keyedSeconds(const std::vector<Element>& elements) {
  double total = 0.0;
  for (const Element& element : elements) total += element.seconds;
  return total;
}

}  // namespace kestrune::test_signal
