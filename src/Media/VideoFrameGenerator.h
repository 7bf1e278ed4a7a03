#pragma once

#include "Platform/Image/Bitmap.h"
#include "Platform/Media/MediaDecodeError.h"
#include "Platform/Media/PixelSize.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace lumetra {

class VideoFileDecoder;

// Upright frames of a video file at given times, for the video loop, the demo source and the
// bench cameras. A time is served by the frame on display then, or by the frame already at hand
// when that starts at most the tolerance after it (so that playing backwards decodes less). Playing
// forward it decodes onward without seeking; for a time behind it, or a jump ahead of more than a
// second, it seeks to the keyframe at or before the time and decodes forward. The stream's display
// rotation is applied. Blocks on the disk and the CPU: it lives on its owner's serial queue, one
// thread at a time.
class VideoFrameGenerator {
public:
    struct Statistics {
        std::uint64_t framesDecoded = 0;
        std::uint64_t seeks = 0;
        std::uint64_t framesConverted = 0;
    };

    static std::expected<std::unique_ptr<VideoFrameGenerator>, MediaDecodeError> open(
        const std::filesystem::path& path, double tolerance);
    ~VideoFrameGenerator();
    VideoFrameGenerator(const VideoFrameGenerator&) = delete;
    VideoFrameGenerator& operator=(const VideoFrameGenerator&) = delete;

    // Seconds; none when the file does not say.
    std::optional<double> duration() const;
    // The size of the frames it gives (turned upright).
    PixelSize uprightSize() const;

    // The frame for a time in seconds from the start, premultiplied RGBA rows top-down; none
    // when no frame decodes there. The same pointer comes back while the same frame serves.
    std::shared_ptr<const Bitmap> frame(double seconds);

    const Statistics& statistics() const { return statistics_; }

private:
    VideoFrameGenerator(std::unique_ptr<VideoFileDecoder> decoder, double tolerance);
    std::shared_ptr<const Bitmap> convertCurrent();

    std::unique_ptr<VideoFileDecoder> decoder_;
    double tolerance_;
    int orientation_ = 1;
    // The span of the frame the decoder holds, and what it gave for it.
    std::optional<double> currentStart_;
    double currentEnd_ = 0;
    std::shared_ptr<const Bitmap> currentImage_;
    // Buffers reused once nobody else holds them, so that playing allocates nothing per frame.
    std::vector<std::shared_ptr<Bitmap>> buffers_;
    Bitmap stored_;
    Statistics statistics_;
};

}  // namespace lumetra
