#pragma once

#include "Audio/AudioFrame.h"
#include "Platform/Audio/RealFFT.h"

#include <array>
#include <span>

namespace lumetra {

// Turns one 1024-sample window into an AudioFrame: level and three bands relative to their
// recent peaks, and an onset pulse. Allocates nothing after construction. One thread at a time
// (the audio thread while capture runs).
class AudioAnalyzer {
public:
    static constexpr int log2n = 10;
    static constexpr std::size_t size = 1024;
    static constexpr std::size_t half = size / 2;

    struct BinRange {
        std::size_t first = 1;
        std::size_t end = 2;  // one past the last bin
        friend bool operator==(const BinRange&, const BinRange&) = default;
    };

    AudioAnalyzer();

    void reset();
    // window: at least 1024 samples (only the first 1024 count); dt: seconds since the last call.
    AudioFrame analyze(std::span<const float> window, double sampleRate, double dt);

    static BinRange band(double lo, double hi, double binHz, std::size_t half);

    double levelEnvelope() const { return levelEnv_; }

private:
    RealFFT fft_{log2n};
    std::array<float, size> window_{};
    std::array<float, size> windowed_{};
    std::array<float, half> magnitudes_{};
    std::array<float, half> previous_{};
    double levelEnv_ = 0.001;
    double lowEnv_ = 0.001;
    double midEnv_ = 0.001;
    double highEnv_ = 0.001;
    double fluxFloor_ = 0;
    double onsetValue_ = 0;
};

// The limited step of the analysis smoothing: 0 to 0.25 s, a non-finite dt taken as 1/60 s
// and a negative one as 0.
double limitedAudioStep(double dt);

}  // namespace lumetra
