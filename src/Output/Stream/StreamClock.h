#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace lumetra {

// Video timestamps in milliseconds since start, on a monotonic clock: 32-bit as RTMP carries
// them, never going back (in serial order, so the wrap after about 49.7 days goes on). Thread
// safe.
class StreamClock {
public:
    explicit StreamClock(std::function<double()> now) : now_(std::move(now)) {}

    void start();
    // 0 before start.
    std::uint32_t nowMs();

private:
    std::function<double()> now_;
    std::mutex lock_;
    std::optional<double> startedAt_;
    std::uint32_t last_ = 0;
};

}  // namespace lumetra
