#pragma once

#include "Platform/Image/Bitmap.h"
#include "Platform/Media/MediaDecodeError.h"
#include "Platform/Media/PixelSize.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

namespace lumetra {

// The video stream of a media file through FFmpeg: frames in presentation order, seeks to the
// keyframe at or before a time, and the picture of the last decoded frame as RGBA. The stream's
// declared size is checked against DecodeLimit before anything is decoded, and every decoder,
// those that probe the stream included, has max_pixels at the limit. Blocks on the disk and the
// CPU; one thread at a time, off the main thread.
class VideoFileDecoder {
public:
    // A decoded frame's span on the stream's clock, seconds from the stream's start.
    struct FrameSpan {
        double start = 0;
        double end = 0;
    };

    static std::expected<std::unique_ptr<VideoFileDecoder>, MediaDecodeError> open(
        const std::filesystem::path& path);
    // The same, with opening and probing bounded by openTimeoutSeconds of the monotonic clock
    // through the demuxer's interrupt callback, so a file on a stalled mount fails instead of
    // holding its thread. Reading afterwards is not bounded.
    static std::expected<std::unique_ptr<VideoFileDecoder>, MediaDecodeError> open(
        const std::filesystem::path& path, double openTimeoutSeconds);
    ~VideoFileDecoder();
    VideoFileDecoder(const VideoFileDecoder&) = delete;
    VideoFileDecoder& operator=(const VideoFileDecoder&) = delete;

    // Seconds; none when the file does not say.
    std::optional<double> duration() const;
    // The stored (coded) picture size.
    PixelSize pixelSize() const;
    // How far the picture must be turned clockwise to stand upright, from the stream's display
    // matrix: 0, 90, 180 or 270.
    int clockwiseRotation() const;

    // The next decodeNext starts at the keyframe at or before seconds. False when the file
    // cannot seek.
    bool seek(double seconds);
    // Decodes the next frame; none at the end of the stream or when reading fails.
    std::optional<FrameSpan> decodeNext();
    // The last decoded frame as RGBA8 (opaque) at the coded size, rows top-down, unturned.
    bool copyFrame(Bitmap& out);

private:
    struct Impl;
    explicit VideoFileDecoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumetra
