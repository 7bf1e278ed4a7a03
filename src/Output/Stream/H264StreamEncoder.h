#pragma once

#include "Output/Stream/EncodedVideoFrame.h"
#include "Platform/Media/H264Encoder.h"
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
// with an avcC when its parameter sets are new. Encoding is synchronous: onFrame runs on the
// thread that called encode (the session's encode queue), before encode returns.
class H264StreamEncoder {
public:
    using FrameHandler = std::function<void(EncodedVideoFrame)>;

    // The x264 preset: fast enough for 1080p30 live on 8 cores.
    static constexpr std::string_view preset = "veryfast";

    static H264EncoderSettings settingsFor(int width, int height, int fps, std::int64_t bitrate);
    static std::expected<std::unique_ptr<H264StreamEncoder>, H264StreamEncoderError> make(
        int width, int height, int fps, std::int64_t bitrate, FrameHandler onFrame);

    // Encodes one picture. Fails with encode for a picture of another size or one not later
    // than the previous one. Does nothing once invalidated.
    std::expected<void, H264StreamEncoderError> encode(const PixelBuffer& buffer,
                                                       std::int64_t timestampMs);
    std::expected<void, H264StreamEncoderError> encode(const PackedPixels& picture,
                                                       std::int64_t timestampMs);
    // Makes the next picture submitted a key frame (IDR). Any thread.
    void forceNextKeyFrame();
    // Tears the encoder down; later encodes return at once without output. Any thread.
    void invalidate();

    // The AVC decoder configuration record for an SPS and a PPS, each with its NAL header.
    static std::vector<std::uint8_t> makeAVCC(std::span<const std::uint8_t> sps,
                                              std::span<const std::uint8_t> pps);

private:
    H264StreamEncoder(std::shared_ptr<H264Encoder> session, FrameHandler onFrame)
        : session_(std::move(session)), onFrame_(std::move(onFrame)) {}
    void handle(const H264Packet& packet);

    std::mutex lock_;  // guards session_ and forceNext_
    std::shared_ptr<H264Encoder> session_;
    bool forceNext_ = false;
    FrameHandler onFrame_;
    // Touched only by the encoding thread.
    std::vector<std::vector<std::uint8_t>> lastParameterSets_;
};

}  // namespace lumetra
