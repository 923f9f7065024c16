#include "desktop_audio/gap_rule.h"

#include <algorithm>
#include <utility>

namespace kestrune {
namespace {

using std::chrono::nanoseconds;

constexpr nanoseconds gapWhileSuspended{60'000'000};
// Several times the longest lateness of a busy server's monitor, and well under the second within
// which silence shows on the waterfall.
constexpr nanoseconds gapWhileRunning{500'000'000};
constexpr double nanosecondsPerSecond = 1'000'000'000.0;

}  // namespace

GapRule::GapRule(int sampleRate, SteadyNow clock)
    : sampleRate(sampleRate), now(std::move(clock)), lastDelivery(now()) {}

void GapRule::delivered() {
  lastDelivery = now();
  filling = false;
}

std::uint64_t GapRule::silentFrames(std::uint64_t frames, bool sourceSuspended) {
  const auto elapsed = std::chrono::duration_cast<nanoseconds>(now() - lastDelivery);
  const nanoseconds gapBeforeFilling = sourceSuspended ? gapWhileSuspended : gapWhileRunning;
  if (!filling && elapsed < gapBeforeFilling) return 0;
  const double due = static_cast<double>(elapsed.count()) / nanosecondsPerSecond * sampleRate;
  filling = true;
  if (due < 0) return 0;
  const auto count = static_cast<std::uint64_t>(std::min(static_cast<double>(frames), due));
  lastDelivery += nanoseconds(
      static_cast<std::int64_t>(static_cast<double>(count) / sampleRate * nanosecondsPerSecond));
  return count;
}

}  // namespace kestrune
