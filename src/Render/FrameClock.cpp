/*
 * Joins the kernel's seconds and nanoseconds as one integer before a single division turns them
 * into seconds.
 */
#include "Render/FrameClock.h"

#include <ctime>

namespace lumetra {

double MonotonicFrameClock::now() const {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    const long long nanoseconds =
        static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
    return static_cast<double>(nanoseconds) / 1'000'000'000.0;
}

}  // namespace lumetra
