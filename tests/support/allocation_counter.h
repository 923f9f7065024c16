// Counts the program's C++ allocations while counting is on.
#pragma once

#include <cstddef>

namespace kestrune {

void startCountingAllocations();
std::size_t stopCountingAllocations();  // allocations since the start

}  // namespace kestrune
