#pragma once

#include "Platform/Runtime/Clocks.h"

#include <chrono>

namespace lumetra::testing {

// A wall clock that moves only when the test moves it.
struct VirtualWallClock {
    std::chrono::system_clock::time_point now{std::chrono::seconds(1'750'000'000)};

    void advance(double seconds) {
        now += std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds));
    }
    WallClock function() {
        return [this] { return now; };
    }
};

}  // namespace lumetra::testing
