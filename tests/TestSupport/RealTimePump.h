#pragma once

#include "Platform/Runtime/ManualMainQueue.h"

#include <chrono>
#include <functional>
#include <thread>

namespace lumetra::testing {

// Runs a manual queue in step with real time until the condition holds, for work that waits on
// a real child or peer; each turn runs `between` too (Qt's events, say). False at the deadline.
inline bool pumpInRealTime(ManualMainQueue& queue, const std::function<bool()>& condition,
                           double seconds, const std::function<void()>& between = {}) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto last = start;
    while (!condition()) {
        const auto now = Clock::now();
        if (now - start > std::chrono::duration<double>(seconds)) {
            return false;
        }
        queue.advance(std::chrono::duration<double>(now - last).count());
        last = now;
        if (between) {
            between();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace lumetra::testing
