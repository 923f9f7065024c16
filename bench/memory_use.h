#pragma once

#include <cstddef>

namespace kestrune::bench {

// Bytes of the C heap in use, mapped blocks included (glibc's main arena; the tools are single
// threaded).
std::size_t heapBytesInUse();

// Peak resident set of the process in bytes (getrusage).
std::size_t peakResidentBytes();

}  // namespace kestrune::bench
