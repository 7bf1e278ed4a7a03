#pragma once

#include "Platform/Media/H264Encoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lumetra {

// H264Encoder in two stages: the caller's thread converts a picture to 4:2:0 while the
// pipeline's own encoding thread encodes the one before, so that a picture costs the longer
// of the two instead of their sum. At most depth converted pictures are waiting or being
// encoded; a caller that gets further ahead waits for one to be encoded (an encode queue
// waits, never the main thread, whose pictures come through a backlog that drops). Packets
// reach the sink on the encoding thread, in picture order, with the pictures' times.
//
// encode, finish, flush and the destructor: one thread at a time (the encode queue). cancel:
// any thread.
class H264EncodePipeline {
public:
    static constexpr int defaultDepth = 2;

    static std::expected<std::unique_ptr<H264EncodePipeline>, EncoderError> make(
        const H264EncoderSettings& settings, H264Encoder::PacketSink sink,
        int depth = defaultDepth);
    // Encodes what was handed over (nothing once cancelled), then ends the encoding thread.
    ~H264EncodePipeline();
    H264EncodePipeline(const H264EncodePipeline&) = delete;
    H264EncodePipeline& operator=(const H264EncodePipeline&) = delete;

    // Converts the picture and hands it to the encoding thread. A picture of another size, one
    // without pixels or one not later than the previous one is refused here; a failure of the
    // encoding thread is returned by the next call, and every call after it.
    std::expected<void, EncoderError> encode(const PackedPixels& picture, std::int64_t pts,
                                             bool forceKeyFrame);
    // Waits until every picture handed over is encoded and its packets are out.
    std::expected<void, EncoderError> finish();
    // finish, then drains what libx264 still holds, its packets to the sink on this thread.
    // Nothing can be encoded after it.
    std::expected<void, EncoderError> flush();
    // Drops the pictures waiting; the one being encoded still completes. Later encodes do
    // nothing. Does not wait.
    void cancel();

    const H264EncoderSettings& settings() const { return encoder_->settings(); }
    std::span<const std::uint8_t> extradata() const { return encoder_->extradata(); }
    int depth() const { return int(slots_.size()); }
    // How many times encode waited for a converted picture to be free: the encoder was behind.
    std::int64_t waitsForEncoder() const { return waitsForEncoder_.load(); }

private:
    struct Handed {
        std::size_t slot = 0;
        std::int64_t pts = 0;
        bool forceKeyFrame = false;
    };

    H264EncodePipeline(std::unique_ptr<H264Encoder> encoder, H264Encoder::PacketSink sink,
                       std::vector<H264PlanarPicture> slots);
    void run();

    std::unique_ptr<H264Encoder> encoder_;
    H264Encoder::PacketSink sink_;
    // Touched by the thread that converts into them while free, by the encoder while handed.
    std::vector<H264PlanarPicture> slots_;
    std::optional<std::int64_t> lastPts_;  // the caller's thread only

    mutable std::mutex lock_;  // guards everything below
    std::condition_variable changed_;
    std::vector<std::size_t> free_;
    std::deque<Handed> handed_;
    bool encoding_ = false;  // the encoding thread holds a picture
    bool stopping_ = false;
    bool cancelled_ = false;
    bool flushed_ = false;
    std::optional<EncoderError> failure_;
    std::atomic<std::int64_t> waitsForEncoder_{0};

    std::thread thread_;  // last: starts once the rest is set up
};

}  // namespace lumetra
