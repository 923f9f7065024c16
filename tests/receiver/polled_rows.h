// A running receiver polled as the main loop polls it, and the waterfall rows it produces.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "receiver/receiver.h"

namespace kestrune {

// One waterfall row with the bin layout it was produced in.
struct WaterfallRow {
  WaterfallBins bins;
  std::vector<std::uint8_t> levels;

  // The level of `bin`; 0 outside the row.
  std::uint8_t level(int bin) const;
  // The bin of the loudest level (the lowest of equal ones); empty for a silent row (all 0).
  std::optional<int> loudestBin() const;
};

// The bin nearest to `hz` in the layout of `bins`.
int binOf(const WaterfallBins& bins, double hz);

// The rows of the receiver's last poll.
std::vector<WaterfallRow> polledRows(const Receiver& receiver);

// Bounds every drain, so that a receiver that never runs dry, or never reads what is there, fails
// the test instead of hanging it.
inline constexpr std::chrono::seconds drainLimit{30};

// Polls `receiver` back to back until `done()` holds; false when it does not within `limit`.
bool pollUntil(Receiver& receiver, const std::function<bool()>& done,
               std::chrono::milliseconds limit = drainLimit);

// Polls `receiver` back to back until a poll processes nothing, calling `each` after every poll
// that did; false when it is still busy when `limit` passes.
bool pollUntilIdle(Receiver& receiver, const std::function<void()>& each = {},
                   std::chrono::milliseconds limit = drainLimit);

// Polls `receiver` every main-loop tick and hands the rows of each poll that processed blocks to
// `take`, until `take` returns true; false when `limit` passes first.
bool pollRows(Receiver& receiver, const std::function<bool(const std::vector<WaterfallRow>&)>& take,
              std::chrono::milliseconds limit);

}  // namespace kestrune
