#pragma once

#include "Audio/AudioFrame.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace lumetra {

// The newest analysis frame, handed from the audio thread to any reader. The lock is held only
// to copy the frame and its stamp. Thread safe.
class LatestAudioFrameSlot {
public:
    // A frame older than this reads as no audio, so a stalled input goes quiet.
    static constexpr std::uint64_t maximumAgeNs = 500'000'000;

    // stampNs: monotonic uptime in nanoseconds when the frame was made.
    void store(const AudioFrame& frame, std::uint64_t stampNs);
    void clear();
    // The frame when one exists, its stamp is not later than nowNs and it is at most 0.5 s old.
    std::optional<AudioFrame> read(std::uint64_t nowNs) const;

private:
    mutable std::mutex lock_;
    std::optional<AudioFrame> frame_;
    std::uint64_t stampNs_ = 0;
};

}  // namespace lumetra
