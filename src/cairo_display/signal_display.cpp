/*
 * Keeps a ring of spectrum columns, each with its bins and radio origin, and turns them into a
 * picture of rows by historyColumns colours, one picture column per ring slot. append() stores a
 * column at writeIndex_ and, once project() has set a row mapping, draws just that column.
 * project() maps every row to a frequency span and redraws all held columns in runs that share one
 * layout. setRange() clears the history when the frequency range jumps or its onRf flag flips.
 * Row-to-bin samples are cached and rebuilt only when a run's bin width or origin differs from the
 * last one sampled.
 */
#include "cairo_display/signal_display.h"

#include <algorithm>
#include <cmath>

namespace kestrune {
namespace {

constexpr std::size_t columnCount = SignalDisplay::historyColumns;

// Bin numbers far beyond any real layout; keeps the double to integer conversion defined for
// absurd origins or bin widths.
constexpr double binLimit = 1e15;

std::int64_t toBin(double bin) {
  return static_cast<std::int64_t>(std::clamp(bin, -binLimit, binLimit));
}

// Columns drawn with one row mapping and one set of bins.
bool sameLayout(const SignalDisplay::Column& a, const SignalDisplay::Column& b) {
  return a.bins.binHz == b.bins.binHz && a.origin == b.origin &&
         a.bins.firstBin == b.bins.firstBin && a.levels.size() == b.levels.size();
}

}  // namespace

void SignalDisplay::append(WaterfallBins bins, const std::vector<std::uint8_t>& rows,
                           RadioHz origin) {
  // `rows` holds whole columns back to back; a trailing partial column is dropped, e.g. binCount
  // 100 and 250 bytes give two columns.
  if (bins.binCount <= 0 || rows.empty()) return;
  const std::size_t width = static_cast<std::size_t>(bins.binCount);
  for (std::size_t at = 0; at + width <= rows.size(); at += width) {
    Column& column = columns_[static_cast<std::size_t>(writeIndex_)];
    const auto begin = rows.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = begin + static_cast<std::ptrdiff_t>(width);
    // The storage is kept when it fits, and given back when it is more than twice too large.
    if (column.levels.capacity() > 2 * width) {
      column.levels = std::vector<std::uint8_t>(begin, end);
    } else {
      column.levels.assign(begin, end);
    }
    column.bins = bins;
    column.origin = origin;
    // Without a projection the column is only stored; the next project() draws it.
    if (projection_) projectColumn(writeIndex_);
    // count_ stops at historyColumns while writeIndex_ wraps, so once full each append overwrites
    // the oldest column.
    count_ = std::min(count_ + 1, historyColumns);
    writeIndex_ = (writeIndex_ + 1) % historyColumns;
    ++appended_;
  }
}

void SignalDisplay::clear() {
  // The old levels stay in storage, but count_ 0 keeps them from being drawn or shown.
  fillEmpty();
  ++rebuilds_;
  writeIndex_ = 0;
  count_ = 0;
  appended_ = 0;
}

void SignalDisplay::setRange(WaterfallRange range, RadioHz origin) {
  // The range is kept in absolute frequency, origin added to both ends.
  const double lo = range.lowHz + static_cast<double>(origin);
  const double hi = range.highHz + static_cast<double>(origin);
  const bool onRf = origin != 0;
  if (!historyRange_) {
    if (hi > lo) historyRange_ = WaterfallRange{lo, hi};
  } else {
    // Cleared when onRf flips, when the new range no longer overlaps the old one (e.g. old
    // 7000..7100, new 7100..7200), or when the new range is empty.
    if (onRf != historyOnRf_ || lo >= historyRange_->highHz || historyRange_->lowHz >= hi ||
        lo >= hi) {
      clear();
    }
    if (hi > lo) {
      historyRange_ = WaterfallRange{lo, hi};
    } else {
      // An empty range forgets the stored one, so the next non-empty range is taken without
      // clearing.
      historyRange_.reset();
    }
  }
  historyOnRf_ = onRf;
}

void SignalDisplay::project(FrequencyView view, ReceiverBand band, int rows, RadioHz origin) {
  if (rows < 1) return;
  // Spreads the view's pixel span over the rows; e.g. 400 pixels at 2 Hz per pixel over 200 rows
  // gives 4 Hz per row.
  const double rowHz = static_cast<double>(view.bottom - view.top) * view.hzPerPixel / rows;
  // Row 0 is tied to the last pixel row's frequency (bottom - 1 - top pixels above startHz) plus
  // half of hzPerPixel minus rowHz; with rowHz equal to hzPerPixel that is exactly that pixel's
  // frequency. Each later row is rowHz lower.
  const double firstRowHz =
      (static_cast<double>(view.bottom - 1 - view.top) * view.hzPerPixel + view.startHz) +
      (view.hzPerPixel - rowHz) * 0.5;
  // An unchanged mapping returns early, so repeated calls with the same view redraw nothing.
  if (projection_ && projection_->firstRowHz == firstRowHz && projection_->rowHz == rowHz &&
      projection_->rows == rows && projection_->origin == origin && projection_->band == band) {
    return;
  }
  projection_ = Projection{firstRowHz, rowHz, band, rows, origin};
  // Held columns are drawn whole below; only the slots still empty need the empty colour.
  pixels_.resize(static_cast<std::size_t>(rows) * columnCount);
  for (std::size_t row = 0; row < static_cast<std::size_t>(rows); ++row) {
    Rgba* line = pixels_.data() + row * columnCount;
    // Held columns fill slots 0..count_-1, since the ring fills from slot 0 and only wraps once
    // full.
    std::fill(line + count_, line + columnCount, palette_[0]);
  }
  ++rebuilds_;
  // Forces projectColumns to rebuild rowSamples_ for the new mapping.
  sampledBinHz_ = 0.0;
  projectAll();
}

HistorySpans SignalDisplay::historySpans(int left, int right) const {
  // The newest `shown` columns fill the right end of left..right-1: those written since the last
  // wrap come from slots writeIndex_-recent on, the older ones from the ring's tail just left of
  // them. E.g. 100 slots, writeIndex_ 10, count_ 100, width 30: 20 columns from slot 80, then 10
  // from slot 0.
  const int shown = right < left ? 0 : std::clamp(right - left, 0, count_);
  const int recent = std::min(writeIndex_, shown);
  const int older = shown - recent;
  return {right - shown,  historyColumns - older, older,
          right - recent, writeIndex_ - recent,   recent};
}

void SignalDisplay::updateRowSamples(const Column& column) {
  const Projection& p = *projection_;
  sampledOrigin_ = column.origin;
  sampledBinHz_ = column.bins.binHz;
  rowSamples_.assign(static_cast<std::size_t>(p.rows), RowSample{});
  const double binHz = column.bins.binHz;
  // A zero, negative, NaN or infinite bin width leaves every row at its default sample.
  if (!(binHz > 0.0) || !std::isfinite(binHz)) return;
  // Turns a row frequency measured from the projection's origin into one measured from the
  // column's origin, which divided by binHz gives a bin number.
  const double diff = static_cast<double>(p.origin - column.origin);
  const double half = 0.5 * p.rowHz;
  // A row at least a bin wide takes the loudest bin it covers; a narrower one interpolates between
  // the two bins around its centre.
  const bool spansBins = p.rowHz / binHz >= 1.0;
  for (int i = 0; i < p.rows; ++i) {
    const double c = p.firstRowHz - i * p.rowHz;
    const double lo = std::max<double>(p.band.lo, c - half);
    const double hi = std::min<double>(p.band.hi, c + half);
    // Rows outside the receiver band keep the default sample.
    if (lo >= hi) continue;
    RowSample& s = rowSamples_[static_cast<std::size_t>(i)];
    if (spansBins) {
      // The bins whose index ceil-rounds into lo..hi; e.g. binHz 10, lo 95, hi 125 and diff 0 give
      // bins 10..12.
      s.first = toBin(std::ceil((lo + diff) / binHz));
      s.last = toBin(std::ceil((hi + diff) / binHz)) - 1;
      s.weight = 0.0;
    } else {
      // The row centre clamped into its band-clipped span.
      const double x = c < lo ? lo : std::min(hi, c);
      const double w = std::clamp((diff + x) / binHz, -binLimit, binLimit);
      s.first = static_cast<std::int64_t>(std::floor(w));
      s.weight = w - static_cast<double>(s.first);
      // weight is the fraction toward the next bin; a centre exactly on a bin gives weight 0 and
      // one bin, which the max path draws.
      s.last = w > static_cast<double>(s.first) ? s.first + 1 : s.first;
    }
  }
}

void SignalDisplay::projectColumn(int slot) { projectColumns(slot, slot + 1); }

// Draws every held column, in runs of columns that share one layout.
void SignalDisplay::projectAll() {
  int runStart = 0;
  while (runStart < count_) {
    const Column& first = columns_[static_cast<std::size_t>(runStart)];
    int runEnd = runStart + 1;
    while (runEnd < count_ && sameLayout(columns_[static_cast<std::size_t>(runEnd)], first)) {
      ++runEnd;
    }
    projectColumns(runStart, runEnd);
    runStart = runEnd;
  }
}

// Draws slots begin..end-1, which share one layout, row by row: each row's bins are worked out
// once for the run, and the picture is written in memory order.
void SignalDisplay::projectColumns(int begin, int end) {
  const Column& first = columns_[static_cast<std::size_t>(begin)];
  // Samples are reused across runs with the same bin width and origin; firstBin and level count
  // may differ, since each run clips against its own.
  if (first.bins.binHz != sampledBinHz_ || first.origin != sampledOrigin_) {
    updateRowSamples(first);
  }
  std::array<const std::uint8_t*, historyColumns> levels;
  const std::size_t count = static_cast<std::size_t>(end - begin);
  for (std::size_t k = 0; k < count; ++k) {
    levels[k] = columns_[static_cast<std::size_t>(begin) + k].levels.data();
  }
  const std::int64_t firstBin = first.bins.firstBin;
  const std::int64_t lastBin = firstBin + static_cast<std::int64_t>(first.levels.size()) - 1;
  const auto held = [&](std::int64_t bin) { return bin >= firstBin && bin <= lastBin; };
  // Locals, since the byte-wise pixel stores could alias any member as far as the compiler knows.
  const std::array<Rgba, 256> palette = palette_;
  for (std::size_t i = 0; i < rowSamples_.size(); ++i) {
    const RowSample& s = rowSamples_[i];
    Rgba* out = pixels_.data() + i * columnCount + static_cast<std::size_t>(begin);
    // Clips the row's bins to those the run carries; no overlap paints the empty colour.
    const std::int64_t from = std::max(s.first, firstBin);
    const std::int64_t to = std::min(s.last, lastBin);
    if (from > to) {
      std::fill(out, out + count, palette[0]);
    } else if (s.weight > 0.0) {
      // Levels of bins the column does not carry count as 0.
      const bool hasA = held(s.first);
      const bool hasB = held(s.last);
      const std::size_t a = static_cast<std::size_t>(hasA ? s.first - firstBin : 0);
      const std::size_t b = static_cast<std::size_t>(hasB ? s.last - firstBin : 0);
      const double weight = s.weight;
      for (std::size_t k = 0; k < count; ++k) {
        const int la = hasA ? levels[k][a] : 0;
        const int lb = hasB ? levels[k][b] : 0;
        // Linear blend rounded to nearest; e.g. levels 100 and 200 at weight 0.25 give 125.5, read
        // as 125.
        out[k] = palette[static_cast<std::size_t>((lb - la) * weight + la + 0.5)];
      }
    } else {
      const std::size_t lo = static_cast<std::size_t>(from - firstBin);
      const std::size_t hi = static_cast<std::size_t>(to - firstBin);
      for (std::size_t k = 0; k < count; ++k) {
        const std::uint8_t* column = levels[k];
        std::uint8_t level = column[lo];
        // The maximum over the covered bins, so a narrow peak survives when many bins fall into
        // one row.
        for (std::size_t bin = lo + 1; bin <= hi; ++bin) level = std::max(level, column[bin]);
        out[k] = palette[level];
      }
    }
  }
}

// Palette entry 0 is the colour every empty slot and row is painted with.
void SignalDisplay::fillEmpty() { std::fill(pixels_.begin(), pixels_.end(), palette_[0]); }

}  // namespace kestrune
