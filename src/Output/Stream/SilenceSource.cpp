/*
 * Encodes a block of zeros once and hands out copies of that packet, stamped from the first video
 * time seen and a running count.
 */
#include "Output/Stream/SilenceSource.h"

#include "Output/Stream/AACStreamEncoder.h"

#include <array>

namespace lumetra {

std::unique_ptr<SilenceSource> SilenceSource::make() {
    auto encoder = AACStreamEncoder::make(48000, 2, 128000);
    if (!encoder) {
        return nullptr;
    }
    std::vector<float> zeros(1024, 0.0f);
    const std::array<const void*, 2> planes{zeros.data(), zeros.data()};
    const AudioBufferView silent{48000,   2,     zeros.size(), AudioSampleFormat::float32,
                                 nullptr, planes};
    // The encoder holds its first frame back until it has seen the next one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto frames = (*encoder)->encode(silent, 0);
        if (!frames.empty()) {
            return std::unique_ptr<SilenceSource>(new SilenceSource(std::move(frames[0].data)));
        }
    }
    return nullptr;
}

std::vector<EncodedAudioFrame> SilenceSource::framesDue(double untilMs) {
    std::lock_guard guard(lock_);
    std::vector<EncodedAudioFrame> frames;
    if (!seedMs_) {
        seedMs_ = untilMs;
        return frames;
    }
    constexpr double frameMs = AACStreamEncoder::frameDurationMs;
    // Counting from the seed keeps rounding from building up, and the tiny addend admits a frame
    // ending exactly at untilMs. With a seed of 1000 and 21.33 ms frames, a call at 1043 returns
    // frames stamped 1000 and 1021.33.
    while (untilMs + 0.000000001 >= *seedMs_ + double(emitted_ + 1) * frameMs) {
        frames.push_back({packet_, *seedMs_ + double(emitted_) * frameMs});
        ++emitted_;
    }
    return frames;
}

}  // namespace lumetra
