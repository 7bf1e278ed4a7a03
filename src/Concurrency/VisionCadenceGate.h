#pragma once

#include "Platform/Runtime/Clocks.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace lumetra {

// Admits at most one detector request per minInterval seconds and never the same input version
// twice in a row. Thread safe: an effect's detector queue and the main thread may share one.
class VisionCadenceGate {
public:
    explicit VisionCadenceGate(double minInterval, MonotonicClock clock = systemMonotonicClock());

    // Whether a request may start now; an admitted start is remembered (with its version, when
    // it names one).
    bool tryStart(std::optional<std::uint64_t> version = std::nullopt);

    double minInterval() const { return minInterval_; }

private:
    const double minInterval_;
    const MonotonicClock clock_;
    std::mutex lock_;
    std::optional<double> lastStart_;
    std::optional<std::uint64_t> lastVersion_;
};

}  // namespace lumetra
