// The SH/DX history of published spots and the rule that keeps a call from being spotted again
// on the same frequency within a few minutes.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

#include "app_info/radio_frequency_limits.h"
#include "platform/steady_clock.h"

namespace kestrune {

class SpotHistory {
 public:
  struct Spot {
    std::string call;      // the spotted callsign as it was published
    std::string shDxLine;  // the finished SH/DX line, CR LF included
    RadioHz rfHz = 0;      // radio frequency, Hz
    SteadyTime when;
    bool cq = false;  // the call was heard calling CQ
  };

  // Oldest entries leave beyond this many.
  static constexpr std::size_t capacity = 50;

  // True when an entry younger than 300 s has the same call within 100 Hz and suppresses this
  // spot: a CQ entry suppresses every spot, a plain one only plain spots.
  bool repeats(const std::string& call, RadioHz rfHz, bool cq, SteadyTime now) const;

  void add(Spot spot);
  void clear() { spots.clear(); }
  std::size_t size() const { return spots.size(); }

  // Newest first: index 0 is the most recent spot.
  const Spot& newest(std::size_t index) const { return spots[spots.size() - 1 - index]; }

 private:
  std::deque<Spot> spots;  // oldest first
};

}  // namespace kestrune
