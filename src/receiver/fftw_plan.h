// Owns one single-precision FFTW plan made in estimate mode (no measuring, so a new rate costs
// no time). Plans may be made and destroyed while decoders are made on other threads: the decoder
// library, which the program links, puts FFTW's planner under its lock before main.
#pragma once

#include <fftw3.h>

#include <complex>
#include <memory>

namespace kestrune {

class FftwPlan {
 public:
  FftwPlan() = default;

  // Both throw std::runtime_error "Could not initialize the waterfall FFT." when FFTW makes no
  // plan. `input` holds n floats; `output` n / 2 + 1 complex values.
  static FftwPlan realForward(int n, float* input, std::complex<float>* output);
  // `input` holds n complex values (interleaved real and imaginary floats), `output` n.
  static FftwPlan complexForward(int n, float* input, std::complex<float>* output);

  // Transforms the arrays the plan was made for.
  void execute() const { fftwf_execute(plan.get()); }
  explicit operator bool() const { return plan != nullptr; }

 private:
  struct Destroy {
    void operator()(fftwf_plan p) const { fftwf_destroy_plan(p); }
  };
  explicit FftwPlan(fftwf_plan made);

  std::unique_ptr<std::remove_pointer_t<fftwf_plan>, Destroy> plan;
};

}  // namespace kestrune
