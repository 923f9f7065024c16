#pragma once

#include <cstdint>

// The decoder's calls into FFTW are intercepted in the test program: transforms are counted, and
// plan creation is marked so that allocation-failure tests leave FFTW's own planner alone (it
// aborts when its memory runs out).
namespace kestrune::decoder_test {

std::uint64_t fftExecutions();
bool fftPlanning();

}  // namespace kestrune::decoder_test
