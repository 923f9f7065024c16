#include "cairo_display/bandmap_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrune {

int FrequencyView::yAt(int hz) const {
  // A zero scale would divide by zero; the settings never give one.
  const double rows = (static_cast<double>(hz) - startHz) / std::max(hzPerPixel, 1);
  return static_cast<int>(std::clamp<double>((bottom - 1) - std::round(rows),
                                             std::numeric_limits<int>::min(),
                                             std::numeric_limits<int>::max()));
}

int FrequencyView::hzAt(int y) const {
  // Widened so that a pointer far outside the window cannot overflow.
  const std::int64_t hz = (std::int64_t{bottom} - 1 - y) * hzPerPixel + startHz;
  return static_cast<int>(std::clamp<std::int64_t>(hz, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

void FrequencyView::fitToBand(ReceiverBand band, std::optional<int> centreHz) {
  const std::int64_t span = std::int64_t{std::max(bottom - top - 1, 0)} * hzPerPixel;
  const std::int64_t wanted = centreHz ? *centreHz - span / 2 : std::int64_t{startHz};
  const std::int64_t maxStart = band.hi - span;
  startHz = (maxStart <= band.lo || wanted < band.lo)
                ? band.lo
                : static_cast<int>(std::min(wanted, maxStart));
}

}  // namespace kestrune
