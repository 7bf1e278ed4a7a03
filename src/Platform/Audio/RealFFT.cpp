/*
 * Computes bin magnitudes with an FFTW plan bound to two buffers that the object owns. If the size
 * is out of range or an allocation fails, the plan stays null and magnitudes() does nothing.
 */
#include "Platform/Audio/RealFFT.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace lumetra {

namespace {
// FFTW's planner is not thread safe; plans of different threads are made one at a time.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}
}  // namespace

// Accepts exponents 1 to 23: 10 gives 1024 samples, 513 complex bins and 512 magnitudes.
RealFFT::RealFFT(int log2n) : size_(log2n > 0 && log2n < 24 ? std::size_t{1} << log2n : 0) {
    if (size_ == 0) {
        return;
    }
    std::lock_guard guard(plannerLock());
    input_ = fftwf_alloc_real(size_);
    auto* output = fftwf_alloc_complex(size_ / 2 + 1);
    output_ = output;
    if (input_ == nullptr || output == nullptr) {
        return;
    }
    std::fill_n(input_, size_, 0.0f);
    plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(size_), input_, output, FFTW_ESTIMATE);
}

RealFFT::~RealFFT() {
    // Destroying a plan needs the planner's lock as well; of FFTW's calls only execution may run
    // concurrently.
    std::lock_guard guard(plannerLock());
    if (plan_ != nullptr) {
        fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    }
    fftwf_free(input_);
    fftwf_free(output_);
}

void RealFFT::magnitudes(std::span<const float> input, std::span<float> magnitudes) {
    const std::size_t half = size_ / 2;
    // Short spans leave the output untouched.
    if (plan_ == nullptr || input.size() < size_ || magnitudes.size() < half) {
        return;
    }
    std::copy_n(input.begin(), size_, input_);
    fftwf_execute(static_cast<fftwf_plan>(plan_));
    const auto* bins = static_cast<const fftwf_complex*>(output_);
    for (std::size_t k = 0; k < half; ++k) {
        // A bin of 3 + 4i gives 10. The last bin, at half the sample rate, is left out.
        magnitudes[k] = 2.0f * std::sqrt(bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1]);
    }
}

}  // namespace lumetra
