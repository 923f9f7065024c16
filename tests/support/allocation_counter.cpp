/*
 * Replaces the global operator new and delete so that all memory goes through malloc and free. It
 * counts allocations made between startCountingAllocations and stopCountingAllocations. Both
 * counters use relaxed atomics, so threads may allocate at the same time.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace kestrune {
namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> counted{0};

void* allocate(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) counted.fetch_add(1, std::memory_order_relaxed);
  // A zero-byte request asks for one byte, so new still returns a distinct non-null pointer.
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void startCountingAllocations() {
  counted = 0;
  counting = true;
}

std::size_t stopCountingAllocations() {
  counting = false;
  return counted;
}

}  // namespace kestrune

void* operator new(std::size_t size) { return kestrune::allocate(size); }
void* operator new[](std::size_t size) { return kestrune::allocate(size); }
// Memory from malloc has to be released with free.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
