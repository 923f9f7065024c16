/*
 * Wraps FFTW's single-precision planners: a null plan becomes an exception, and a plan that was
 * made is owned and destroyed by FftwPlan.
 */
#include "receiver/fftw_plan.h"

#include "app_info/catalogue_key.h"

#include <stdexcept>

namespace kestrune {

FftwPlan::FftwPlan(fftwf_plan made) : plan(made) {
  if (!plan) throw std::runtime_error(N_("Could not initialize the waterfall FFT."));
}

// std::complex<float> has the same layout as fftwf_complex, which is what makes these pointer
// casts valid. FFTW_ESTIMATE does not overwrite the arrays while planning.
FftwPlan FftwPlan::realForward(int n, float* input, std::complex<float>* output) {
  return FftwPlan(
      fftwf_plan_dft_r2c_1d(n, input, reinterpret_cast<fftwf_complex*>(output), FFTW_ESTIMATE));
}

FftwPlan FftwPlan::complexForward(int n, float* input, std::complex<float>* output) {
  return FftwPlan(fftwf_plan_dft_1d(n, reinterpret_cast<fftwf_complex*>(input),
                                    reinterpret_cast<fftwf_complex*>(output), FFTW_FORWARD,
                                    FFTW_ESTIMATE));
}

}  // namespace kestrune
