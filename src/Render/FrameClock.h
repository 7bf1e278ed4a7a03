#pragma once

namespace lumetra {

// The render pipeline's clock: seconds, monotonic, arbitrary origin.
class FrameClock {
public:
    virtual ~FrameClock() = default;
    virtual double now() const = 0;
};

// The raw uptime counter (CLOCK_MONOTONIC_RAW: not slewed, not counting time asleep). Thread
// safe.
class MonotonicFrameClock final : public FrameClock {
public:
    double now() const override;
};

}  // namespace lumetra
