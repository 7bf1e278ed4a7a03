#include "Output/Stream/StreamClock.h"

#include <cmath>

namespace lumetra {

void StreamClock::start() {
    std::lock_guard guard(lock_);
    startedAt_ = now_();
    last_ = 0;
}

std::uint32_t StreamClock::nowMs() {
    std::lock_guard guard(lock_);
    if (!startedAt_) {
        return 0;
    }
    double elapsed = now_() - *startedAt_;
    if (!(elapsed > 0)) {
        elapsed = 0;
    }
    const double ms = std::trunc(elapsed * 1000.0);
    const auto value = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) & 0xffffffffu);
    // Not behind in 32-bit serial order: at least last, or so far past it that it wrapped.
    if (value >= last_ || std::uint32_t(last_ - value) >= 0x80000000u) {
        last_ = value;
    }
    return last_;
}

}  // namespace lumetra
