#pragma once

#include <chrono>
#include <functional>

namespace lumetra {

// Seconds of monotonic uptime (CLOCK_MONOTONIC). Logic takes this as an injected "now".
using MonotonicClock = std::function<double()>;
// Wall-clock dates, for timestamps that people read and files that keep dates.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

double systemUptime();
std::chrono::system_clock::time_point systemNow();

inline MonotonicClock systemMonotonicClock() { return &systemUptime; }
inline WallClock systemWallClock() { return &systemNow; }

}  // namespace lumetra
