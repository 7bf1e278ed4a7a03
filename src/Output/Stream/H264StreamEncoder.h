#pragma once

#include "Output/Stream/EncodedVideoFrame.h"
#include "Platform/Media/H264EncodePipeline.h"
#include "Platform/Media/PixelBuffer.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

struct H264StreamEncoderError {
    enum class Kind { sessionCreate, encode };
    Kind kind = Kind::encode;
    int status = 0;      // FFmpeg's error code
    std::string detail;  // FFmpeg's text, or what was refused

    std::string description() const;
    friend bool operator==(const H264StreamEncoderError&, const H264StreamEncoderError&) = default;
};

// The live stream's H.264 encoder: libx264 set up for RTMP (High profile, no B-frames, a key
// frame at most every 2 × fps frames and every 2 s, average rate with a VBV cap of 110 % over
// one second, zero latency, millisecond times). Each access unit comes out length-prefixed,
// with an avcC when its parameter sets are new. encode converts the picture on the calling
// thread (the session's encode queue) and hands it to an encoding thread of its own, which
// encodes while the next picture is converted (H264EncodePipeline); onFrame runs on that
// encoding thread, in picture order.
class H264StreamEncoder {
public:
    using FrameHandler = std::function<void(EncodedVideoFrame)>;

    // The x264 preset: fast enough for 1080p30 live on 8 cores.
    static constexpr std::string_view preset = "veryfast";

    static H264EncoderSettings settingsFor(int width, int height, int fps, std::int64_t bitrate);
    static std::expected<std::unique_ptr<H264StreamEncoder>, H264StreamEncoderError> make(
        int width, int height, int fps, std::int64_t bitrate, FrameHandler onFrame);

    // Converts one picture and hands it over for encoding, waiting while the encoder still
    // holds two. Fails with encode for a picture of another size or one not later than the
    // previous one, and once the encoding thread failed. Does nothing once invalidated.
    std::expected<void, H264StreamEncoderError> encode(const PixelBuffer& buffer,
                                                       std::int64_t timestampMs);
    std::expected<void, H264StreamEncoderError> encode(const PackedPixels& picture,
                                                       std::int64_t timestampMs);
    // Waits until every picture handed over is encoded and its frame delivered (the end of a
    // stream). The encode queue's thread.
    std::expected<void, H264StreamEncoderError> finish();
    // Makes the next picture submitted a key frame (IDR). Any thread.
    void forceNextKeyFrame();
    // Tears the encoder down; later encodes return at once without output. Any thread; does
    // not wait for the encoding thread, which ends with the destructor.
    void invalidate();
    // Ends the encoding thread without delivering more frames. The encode queue's thread.
    ~H264StreamEncoder();

    // The AVC decoder configuration record for an SPS and a PPS, each with its NAL header.
    static std::vector<std::uint8_t> makeAVCC(std::span<const std::uint8_t> sps,
                                              std::span<const std::uint8_t> pps);

private:
    explicit H264StreamEncoder(FrameHandler onFrame) : onFrame_(std::move(onFrame)) {}
    void handle(const H264Packet& packet);

    std::mutex lock_;  // guards session_, retired_ and forceNext_
    std::shared_ptr<H264EncodePipeline> session_;
    // The torn-down pipeline, kept so that its thread is joined by the destructor, not by
    // whoever called invalidate.
    std::shared_ptr<H264EncodePipeline> retired_;
    bool forceNext_ = false;
    FrameHandler onFrame_;
    // Touched only by the encoding thread.
    std::vector<std::vector<std::uint8_t>> lastParameterSets_;
};

}  // namespace lumetra
