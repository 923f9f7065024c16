#include "network/spot_history.h"

namespace kestrune {
namespace {

// A spot of the same call this close in frequency and time is a repeat.
constexpr RadioHz repeatSpanHz = 100;
constexpr auto repeatWindow = std::chrono::seconds(300);

RadioHz distance(RadioHz a, RadioHz b) { return a > b ? a - b : b - a; }

}  // namespace

bool SpotHistory::repeats(const std::string& call, RadioHz rfHz, bool cq, SteadyTime now) const {
  for (const Spot& entry : spots) {
    if (entry.call == call && distance(entry.rfHz, rfHz) <= repeatSpanHz &&
        now - entry.when < repeatWindow && (entry.cq || !cq)) {
      return true;
    }
  }
  return false;
}

void SpotHistory::add(Spot spot) {
  spots.push_back(std::move(spot));
  if (spots.size() > capacity) spots.pop_front();
}

}  // namespace kestrune
