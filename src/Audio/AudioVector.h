#pragma once

#include <cmath>
#include <cstddef>
#include <span>

namespace lumetra {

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
