/*
 * Keeps one measurement under a lock, with a newer one replacing it whether or not it was taken.
 * Frame indices tell fresh from consumed, and -1 marks an empty slot.
 */
#include "Render/FlashGuardMeasurementSlot.h"

#include <algorithm>
#include <numeric>

namespace lumetra::FlashGuard {

void MeasurementSlot::store(std::int64_t frameIndex, std::int64_t generation,
                            std::span<const float> contents) {
    if (contents.size() < std::size_t(2 * cellCount)) {
        return;
    }
    auto reds = contents.subspan(cellCount, cellCount);
    // Every cell has the same number of samples, so the mean of the shares is the share of the
    // whole frame.
    float red = std::accumulate(reds.begin(), reds.end(), 0.0f) / float(cellCount);
    std::lock_guard guard(lock_);
    if (generation != generation_) {
        return;
    }
    std::copy_n(contents.begin(), cellCount, luma_.begin());
    red_ = red;
    frameIndex_ = frameIndex;
}

std::optional<Reading> MeasurementSlot::takeNew() {
    std::lock_guard guard(lock_);
    if (frameIndex_ < 0 || frameIndex_ == consumedIndex_) {
        return std::nullopt;
    }
    consumedIndex_ = frameIndex_;
    return Reading{frameIndex_, luma_, red_};
}

void MeasurementSlot::reset() {
    std::lock_guard guard(lock_);
    ++generation_;
    // Clearing both indices lets frame numbers start over; the old luminances stay but cannot be
    // taken.
    frameIndex_ = -1;
    consumedIndex_ = -1;
}

std::int64_t MeasurementSlot::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

}  // namespace lumetra::FlashGuard
