// The band-scope row the receiver produces: signal power across the receiver's band.
#pragma once

#include <array>
#include <cstddef>

namespace kestrune {

// Points of a row, spread evenly from the band's low to its high edge inclusive, each 0..1.
inline constexpr std::size_t scopePoints = 512;
using ScopeRow = std::array<float, scopePoints>;

}  // namespace kestrune
