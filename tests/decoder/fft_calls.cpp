/*
 * Defines fftwf_execute and the two 1-D planners with C linkage in the test program, so the
 * decoder's FFTW calls land here first. Each forwards to the library's own function, found at
 * static initialisation through dlsym(RTLD_NEXT). Executions are counted, and a flag is raised
 * only while a planner runs.
 */
#include "fft_calls.h"

#include <dlfcn.h>
#include <fftw3.h>

#include <cstdlib>

namespace kestrune::decoder_test {
namespace {

using ExecuteFunction = void (*)(const fftwf_plan);
using RealPlanFunction = fftwf_plan (*)(int, float*, fftwf_complex*, unsigned);
using ComplexPlanFunction = fftwf_plan (*)(int, fftwf_complex*, fftwf_complex*, int, unsigned);

struct FftwEntryPoints {
  ExecuteFunction execute;
  RealPlanFunction planReal;
  ComplexPlanFunction planComplex;
};

template <typename Function>
Function nextSymbol(const char* name) {
  // RTLD_NEXT searches the objects after this one, skipping these wrappers; a missing symbol
  // aborts at start-up.
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) std::abort();
  return reinterpret_cast<Function>(symbol);
}

// Looked up before main, so that no lookup allocates while a test counts allocations.
const FftwEntryPoints fftw{nextSymbol<ExecuteFunction>("fftwf_execute"),
                           nextSymbol<RealPlanFunction>("fftwf_plan_dft_r2c_1d"),
                           nextSymbol<ComplexPlanFunction>("fftwf_plan_dft_1d")};

// Only grows; nothing in this file resets it.
std::uint64_t executions = 0;
bool planning = false;

}  // namespace

std::uint64_t fftExecutions() { return executions; }

bool fftPlanning() { return planning; }

}  // namespace kestrune::decoder_test

using namespace kestrune::decoder_test;

extern "C" void fftwf_execute(const fftwf_plan plan) {
  ++executions;
  fftw.execute(plan);
}

extern "C" fftwf_plan fftwf_plan_dft_r2c_1d(int n, float* in, fftwf_complex* out, unsigned flags) {
  // Raised just for the planner call, so fftPlanning is true only while FFTW plans.
  planning = true;
  fftwf_plan plan = fftw.planReal(n, in, out, flags);
  planning = false;
  return plan;
}

extern "C" fftwf_plan fftwf_plan_dft_1d(int n, fftwf_complex* in, fftwf_complex* out, int sign,
                                        unsigned flags) {
  planning = true;
  fftwf_plan plan = fftw.planComplex(n, in, out, sign, flags);
  planning = false;
  return plan;
}
