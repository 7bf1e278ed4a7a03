#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace lumetra {

// Samples past 4 (12 dB over full scale) are not audio, and a non-finite one is a driver's
// fault: either would poison the analysis for good.
inline constexpr float maxSampleMagnitude = 4;

// What the analysis takes of one captured sample: 0 for a non-finite one, else limited to
// ±maxSampleMagnitude.
inline float sanitizedSample(float sample) {
    return std::isfinite(sample) ? std::clamp(sample, -maxSampleMagnitude, maxSampleMagnitude)
                                 : 0.0f;
}

// A running average (or envelope) takes its next value only when that value is finite.
inline void updateIfFinite(double& average, double next) {
    if (std::isfinite(next)) {
        average = next;
    }
}

// Multiplies samples by window into windowed (all of the window's length) and returns the
// root mean square of the raw samples. Allocates nothing.
inline double applyWindow(std::span<const float> samples, std::span<const float> window,
                          std::span<float> windowed) {
    double squares = 0;
    for (std::size_t n = 0; n < window.size(); ++n) {
        squares += double(samples[n]) * samples[n];
        windowed[n] = samples[n] * window[n];
    }
    return window.empty() ? 0 : std::sqrt(squares / double(window.size()));
}

}  // namespace lumetra
