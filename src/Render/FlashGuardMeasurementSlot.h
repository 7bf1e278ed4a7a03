#pragma once

#include "Render/FlashGuard.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

namespace lumetra::FlashGuard {

// The newest GPU measurement, handed from the analyser's read-back to the composer. A reset
// (new picture size, a frame not measured) raises the generation, so that a measurement
// encoded before it is dropped when it lands. Thread safe; every call takes the lock briefly.
class MeasurementSlot {
public:
    // contents: the analyser's 288 floats (144 luminances, then 144 red shares). Dropped when
    // the generation is older than the slot's or there are too few values.
    void store(std::int64_t frameIndex, std::int64_t generation, std::span<const float> contents);
    // The newest measurement not taken yet.
    std::optional<Reading> takeNew();
    void reset();
    std::int64_t generation() const;

private:
    mutable std::mutex lock_;
    std::array<float, cellCount> luma_{};
    float red_ = 0;
    std::int64_t frameIndex_ = -1;
    std::int64_t consumedIndex_ = -1;
    std::int64_t generation_ = 0;
};

}  // namespace lumetra::FlashGuard
