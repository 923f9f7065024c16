#pragma once

#include <cstdint>

// The test program replaces the C allocator with one that forwards to glibc and counts, and that
// can fail one chosen allocation. Under AddressSanitizer the sanitizer owns the allocator and the
// hook is left out.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRUNE_ALLOCATION_HOOK 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUNE_ALLOCATION_HOOK 0
#endif
#endif
#ifndef KESTRUNE_ALLOCATION_HOOK
#define KESTRUNE_ALLOCATION_HOOK 1
#endif

namespace kestrune::decoder_test {

struct AllocationCounts {
  std::uint64_t allocations = 0;  // successful allocations since counting started
  std::int64_t live = 0;          // allocations not yet freed since counting started
};

// Counting covers every allocation and free of the program while it is on.
void startCountingAllocations();
AllocationCounts stopCountingAllocations();

// Makes the n-th allocation from now on (1 = the next) fail, outside FFTW's plan creation;
// allocationFailureFired tells whether it happened. 0 disarms.
void failAllocation(std::uint64_t n);
bool allocationFailureFired();

}  // namespace kestrune::decoder_test
