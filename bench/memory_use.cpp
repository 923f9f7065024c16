/*
 * Gives the benches glibc's heap bytes in use and the process's peak resident size.
 */
#include "memory_use.h"

#include <malloc.h>
#include <sys/resource.h>

namespace kestrune::bench {
namespace {

constexpr std::size_t bytesPerKibibyte = 1024;  // ru_maxrss is in KiB on Linux

}  // namespace

std::size_t heapBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  // Adds arena bytes handed out to the bytes in separately mapped blocks.
  return info.uordblks + info.hblkhd;
}

std::size_t peakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * bytesPerKibibyte;
}

}  // namespace kestrune::bench
