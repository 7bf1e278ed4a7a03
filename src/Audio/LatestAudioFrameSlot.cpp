/*
 * Keeps one frame with its stamp under a mutex; each store overwrites the last, and read judges
 * the age on its own copy.
 */
#include "Audio/LatestAudioFrameSlot.h"

namespace lumetra {

void LatestAudioFrameSlot::store(const AudioFrame& frame, std::uint64_t stampNs) {
    std::lock_guard guard(lock_);
    frame_ = frame;
    stampNs_ = stampNs;
}

void LatestAudioFrameSlot::clear() {
    std::lock_guard guard(lock_);
    frame_.reset();
}

std::optional<AudioFrame> LatestAudioFrameSlot::read(std::uint64_t nowNs) const {
    std::optional<AudioFrame> frame;
    std::uint64_t stamp = 0;
    {
        std::lock_guard guard(lock_);
        frame = frame_;
        stamp = stampNs_;
    }
    // Age exactly maximumAgeNs still passes; testing the stamp first keeps the unsigned
    // subtraction from wrapping.
    if (!frame || stamp > nowNs || nowNs - stamp > maximumAgeNs) {
        return std::nullopt;
    }
    return frame;
}

}  // namespace lumetra
