#pragma once

#include "Output/Stream/EncodedAudioFrame.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace lumetra {

// One silent AAC frame (48 kHz stereo, 128 kb/s), encoded once, handed out at the exact AAC
// frame rate while no program audio runs, paced by the video clock. Thread safe.
class SilenceSource {
public:
    // None when the encoder cannot be made or gives no frame.
    static std::unique_ptr<SilenceSource> make();

    const std::vector<std::uint8_t>& packet() const { return packet_; }

    // The silent frames due by the video time untilMs: the first call only sets the origin; a
    // frame is released once the video clock has passed its end.
    std::vector<EncodedAudioFrame> framesDue(double untilMs);

private:
    explicit SilenceSource(std::vector<std::uint8_t> packet) : packet_(std::move(packet)) {}

    std::vector<std::uint8_t> packet_;
    std::mutex lock_;  // guards seedMs_ and emitted_
    std::optional<double> seedMs_;
    std::int64_t emitted_ = 0;
};

}  // namespace lumetra
