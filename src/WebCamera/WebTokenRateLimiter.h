#pragma once

#include "Platform/Runtime/Clocks.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace lumetra {

// The "/token" budget: at most 10 grants per remote host and 120 in all within any 60 s; a
// refused request records nothing. Used on the web-camera server's queue only.
class WebTokenRateLimiter {
public:
    static constexpr std::size_t perHostLimit = 10;
    static constexpr std::size_t globalLimit = 120;
    static constexpr std::chrono::seconds window{60};

    explicit WebTokenRateLimiter(WallClock clock = systemWallClock()) : clock(std::move(clock)) {}

    bool tryAcquire(const std::string& client, std::chrono::system_clock::time_point now);

    WallClock clock;

private:
    std::map<std::string, std::deque<std::chrono::system_clock::time_point>> perHost_;
    std::deque<std::chrono::system_clock::time_point> global_;
};

}  // namespace lumetra
