#pragma once

#include <cmath>
#include <cstdint>

namespace lumetra {

// The display tick of a media time (monotonic seconds): floor(seconds × 60). Once-per-tick work
// (composing the program, feeding each output) is keyed by it.
inline std::int64_t displayTick(double mediaSeconds) {
    return std::int64_t(std::floor(mediaSeconds * 60));
}

}  // namespace lumetra
