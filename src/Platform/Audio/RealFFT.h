#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace lumetra {

// Forward real FFT of a fixed power-of-two size, giving bin magnitudes scaled as a packed real
// FFT does: 2 x |X[k]| of the plain DFT, for k = 0 to size / 2 - 1. The plan is made at
// construction (never on the audio thread); transform allocates nothing. One thread at a time.
class RealFFT {
public:
    explicit RealFFT(int log2n);
    ~RealFFT();
    RealFFT(const RealFFT&) = delete;
    RealFFT& operator=(const RealFFT&) = delete;

    bool isValid() const { return plan_ != nullptr; }
    std::size_t size() const { return size_; }

    // input: size() samples; magnitudes: size() / 2 entries.
    void magnitudes(std::span<const float> input, std::span<float> magnitudes);

private:
    std::size_t size_;
    float* input_ = nullptr;
    void* output_ = nullptr;  // fftwf_complex[size / 2 + 1]
    void* plan_ = nullptr;
};

}  // namespace lumetra
