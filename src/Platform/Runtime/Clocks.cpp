/*
 * Reads monotonic time as fractional seconds, 5 s and 250,000,000 ns giving 5.25, and the wall
 * clock's date.
 */
#include "Platform/Runtime/Clocks.h"

#include <ctime>

namespace lumetra {

double systemUptime() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::chrono::system_clock::time_point systemNow() { return std::chrono::system_clock::now(); }

}  // namespace lumetra
