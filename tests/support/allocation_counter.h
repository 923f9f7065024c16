// Counts the program's C++ allocations while counting is on.
#pragma once

#include <cstddef>

void startCountingAllocations();
std::size_t stopCountingAllocations();  // allocations since the start
