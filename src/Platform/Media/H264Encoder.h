#pragma once

#include "Platform/Media/EncoderError.h"
#include "Platform/Media/PackedPixels.h"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace lumetra {

// How an H.264 encoder is set up; the stream and the recording each fill one.
struct H264EncoderSettings {
    int width = 0;
    int height = 0;
    int fps = 30;                 // the expected frame rate
    std::int64_t bitRate = 0;     // average, bit/s
    std::int64_t maxBitRate = 0;  // VBV cap in bit/s; 0 leaves the rate uncapped
    double bufferSeconds = 1.0;   // VBV buffer, in seconds at maxBitRate
    int keyFrameInterval = 60;    // at most this many frames from one key frame to the next
    double keyFrameSeconds = 0;   // and at most this long by the pictures' times; 0: no limit
    std::string profile = "high";
    std::string preset = "veryfast";
    std::string tune;           // "zerolatency", or empty for none
    int timeBaseNumerator = 1;  // the unit of picture times: numerator / denominator seconds
    int timeBaseDenominator = 1000;
    // true: SPS and PPS only in extradata() (MP4). false: repeated in front of every key frame.
    bool globalHeader = false;
    int threads = 0;  // 0: as many as libx264 chooses
    // Threads share each picture in slices instead of holding a picture each: libx264's memory
    // stays that of one picture in flight, whatever the number of threads.
    bool slicedThreads = false;
    // Pictures libx264 looks ahead for its rate control, each held at full size; negative: the
    // preset's.
    int lookahead = -1;
    // Threads of the conversion to 4:2:0, each taking a band of rows; 0: one per core. The
    // result is the same whatever the number.
    int conversionThreads = 1;
    // The nice value of an encode pipeline's encoding thread and of libx264's threads, which it
    // starts at that value; none: the caller's.
    std::optional<int> niceness;

    // Bands of about 270 rows (4 for 1080p, 8 for 2160p): enough that the conversion of a
    // picture takes less than its encoding.
    static int conversionThreadsFor(int height);
    // libx264's threads for a picture height on this process's cores: one per core, each with
    // at least eight rows of macroblocks (a slice each under the zero-latency tune; more
    // slices cost bits and CPU, and on a busy machine wait longer for the slowest one).
    static int encoderThreadsFor(int height);
};

// A picture in the encoder's 4:2:0 layout, converted ahead of its encoding. Move only.
class H264PlanarPicture {
public:
    H264PlanarPicture() = default;
    H264PlanarPicture(H264PlanarPicture&& other) noexcept;
    H264PlanarPicture& operator=(H264PlanarPicture&& other) noexcept;
    ~H264PlanarPicture();

private:
    friend class H264Encoder;
    AVFrame* frame_ = nullptr;
};

// One encoded access unit in Annex B form, valid only during the sink call.
struct H264Packet {
    std::span<const std::uint8_t> data;
    bool isKeyFrame = false;
    std::int64_t pts = 0;
    std::int64_t dts = 0;
};

// H.264 through libx264 in libavcodec, from packed BGRA or RGBA pictures converted with
// libswscale to 4:2:0 in BT.709 limited range (and tagged so). High profile without B-frames
// gives packets in picture order. Encoding is synchronous: packets reach the sink on the
// calling thread before encode returns. One thread at a time, except that convert may run on
// one thread while encodeConverted runs on another (H264EncodePipeline).
class H264Encoder {
public:
    using PacketSink = std::function<void(const H264Packet&)>;

    static std::expected<std::unique_ptr<H264Encoder>, EncoderError> make(
        const H264EncoderSettings& settings);
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // Encodes one picture at pts (in the time base). Fails for a picture of another size or one
    // whose time is not later than the previous picture's; forceKeyFrame makes it an IDR.
    std::expected<void, EncoderError> encode(const PackedPixels& picture, std::int64_t pts,
                                             bool forceKeyFrame, const PacketSink& sink);
    // The two halves of encode. convert checks the picture's size and pixels and fills into
    // (from makePlanarPicture); encodeConverted checks the time and encodes it. into must not
    // be in encodeConverted meanwhile.
    std::expected<H264PlanarPicture, EncoderError> makePlanarPicture() const;
    std::expected<void, EncoderError> convert(const PackedPixels& picture, H264PlanarPicture& into);
    std::expected<void, EncoderError> encodeConverted(H264PlanarPicture& picture, std::int64_t pts,
                                                      bool forceKeyFrame, const PacketSink& sink);
    // Drains what the encoder still holds (end of a file). Nothing can be encoded after it.
    std::expected<void, EncoderError> flush(const PacketSink& sink);

    const H264EncoderSettings& settings() const { return settings_; }
    // SPS and PPS in Annex B form when globalHeader is set; empty otherwise.
    std::span<const std::uint8_t> extradata() const;

private:
    explicit H264Encoder(H264EncoderSettings settings) : settings_(std::move(settings)) {}
    std::expected<void, EncoderError> open();
    SwsContext* converter(PixelFormat format);
    std::expected<void, EncoderError> convertInto(SwsContext* converter,
                                                  const PackedPixels& picture, AVFrame* into);
    std::expected<void, EncoderError> drain(const PacketSink& sink, bool untilEnd);

    H264EncoderSettings settings_;
    AVCodecContext* context_ = nullptr;
    H264PlanarPicture picture_;  // encode's own, made by its first call
    // The caller's packed picture as the converter takes it, its pixels borrowed per call.
    AVFrame* source_ = nullptr;
    AVPacket* packet_ = nullptr;
    std::array<SwsContext*, 2> converters_{};
    std::optional<std::int64_t> lastPts_;
    std::optional<std::int64_t> lastKeyPts_;
    bool flushed_ = false;
};

}  // namespace lumetra
