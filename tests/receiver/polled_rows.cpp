/*
 * Helpers for polling a Receiver in tests. polledRows cuts the receiver's flat waterfallRows into
 * rows of binCount levels, each of which keeps its bin layout. pollRows paces its polls by the
 * main-loop tick, while pollUntil and pollUntilIdle poll back to back. Each poll loop stops at a
 * deadline and reports false when it passes.
 */
#include "polled_rows.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace kestrune {
namespace {

// The main loop's tick.
constexpr auto tick = std::chrono::milliseconds(5);

}  // namespace

std::uint8_t WaterfallRow::level(int bin) const {
  // Levels start at bins.firstBin; for example, firstBin 10 and bin 12 give index 2.
  const int index = bin - bins.firstBin;
  if (index < 0 || index >= static_cast<int>(levels.size())) return 0;
  return levels[static_cast<std::size_t>(index)];
}

std::optional<int> WaterfallRow::loudestBin() const {
  const auto loudest = std::max_element(levels.begin(), levels.end());
  // max_element returns the first of equal maxima, which is the lowest bin.
  if (loudest == levels.end() || *loudest == 0) return std::nullopt;
  return bins.firstBin + static_cast<int>(loudest - levels.begin());
}

int binOf(const WaterfallBins& bins, double hz) {
  // For example, binHz 3.0 and hz 7.5 give 2.5, and lround rounds that away from zero to bin 3.
  return static_cast<int>(std::lround(hz / bins.binHz));
}

std::vector<WaterfallRow> polledRows(const Receiver& receiver) {
  std::vector<WaterfallRow> rows;
  const auto count = static_cast<std::size_t>(receiver.waterfallBins.binCount);
  // Returning here keeps a binCount of 0 from making a loop that never advances.
  if (count == 0) return rows;
  // Only whole rows are taken, so a trailing partial row is dropped.
  for (auto row = receiver.waterfallRows.begin();
       static_cast<std::size_t>(receiver.waterfallRows.end() - row) >= count;
       row += static_cast<std::ptrdiff_t>(count)) {
    rows.push_back({receiver.waterfallBins, {row, row + static_cast<std::ptrdiff_t>(count)}});
  }
  return rows;
}

bool pollRows(Receiver& receiver, const std::function<bool(const std::vector<WaterfallRow>&)>& take,
              std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // A busy poll is followed straight away by the next one; the loop sleeps only after a poll
    // that processed nothing.
    if (receiver.poll()) {
      if (take(polledRows(receiver))) return true;
    } else {
      std::this_thread::sleep_for(tick);
    }
  }
  return false;
}

bool pollUntil(Receiver& receiver, const std::function<bool()>& done,
               std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // `done` is checked before the first poll, so a condition that already holds returns true with
  // no poll at all.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    receiver.poll();
  }
  return true;
}

bool pollUntilIdle(Receiver& receiver, const std::function<void()>& each,
                   std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The deadline is checked after each busy poll, so a receiver still busy at that moment gives
  // false.
  while (receiver.poll()) {
    if (each) each();
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  return true;
}

}  // namespace kestrune
