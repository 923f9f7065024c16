/*
 * Replaces the C allocation functions with versions that forward to glibc's __libc_ entry points,
 * count successful allocations and frees while counting is on, and can make one chosen allocation
 * fail. The public functions set and read file-level state (the counting flag, the counts, the
 * countdown and the fired flag), and every replaced allocator consults that state. failAllocation
 * must be called before the allocations it targets. When the hook is compiled out, the same
 * functions are stubs that count nothing and never fail.
 */
#include "allocation_hook.h"

#include "fft_calls.h"

#if KESTRUNE_ALLOCATION_HOOK

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace kestrune::decoder_test {
namespace {

bool counting = false;
AllocationCounts counts;
std::uint64_t failCountdown = 0;
bool failureFired = false;

// True when this allocation is the one to fail.
bool failThisOne() {
  // A countdown of 0 means disarmed, and allocations made while fftPlanning() is true neither fail
  // nor advance it. For example, failAllocation(3) lets two calls through (3→2→1), fails the
  // third, and then stays at 0.
  if (failCountdown == 0 || fftPlanning()) return false;
  if (--failCountdown != 0) return false;
  failureFired = true;
  return true;
}

void* counted(void* pointer) {
  // Null results, whether forced or from glibc, are not counted, so allocations holds only
  // successful ones.
  if (pointer && counting) {
    ++counts.allocations;
    ++counts.live;
  }
  return pointer;
}

void uncounted(void* pointer) {
  // live is signed because a block allocated before counting began and freed during it takes live
  // below zero.
  if (pointer && counting) --counts.live;
}

}  // namespace

void startCountingAllocations() {
  counts = {};
  counting = true;
}

AllocationCounts stopCountingAllocations() {
  counting = false;
  return counts;
}

void failAllocation(std::uint64_t n) {
  failCountdown = n;
  failureFired = false;
}

bool allocationFailureFired() { return failureFired; }

}  // namespace kestrune::decoder_test

using namespace kestrune::decoder_test;

extern "C" {

void* malloc(std::size_t size) {
  if (failThisOne()) return nullptr;
  return counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size) {
  if (failThisOne()) return nullptr;
  return counted(__libc_calloc(count, size));
}

void* realloc(void* pointer, std::size_t size) {
  if (failThisOne()) return nullptr;
  // A forced failure returns before this point, so the old block stays counted, just as it stays
  // valid for the caller.
  uncounted(pointer);
  return counted(__libc_realloc(pointer, size));
}

void free(void* pointer) {
  uncounted(pointer);
  __libc_free(pointer);
}

void* memalign(std::size_t alignment, std::size_t size) {
  if (failThisOne()) return nullptr;
  return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  // Failures are reported through the return code, and *out is left untouched.
  if (failThisOne()) return ENOMEM;
  void* pointer = counted(__libc_memalign(alignment, size));
  if (!pointer) return ENOMEM;
  *out = pointer;
  return 0;
}

}  // extern "C"

#else

namespace kestrune::decoder_test {

// With the hook compiled out, nothing is counted and failAllocation never fires.
void startCountingAllocations() {}
AllocationCounts stopCountingAllocations() { return {}; }
void failAllocation(std::uint64_t) {}
bool allocationFailureFired() { return false; }

}  // namespace kestrune::decoder_test

#endif
