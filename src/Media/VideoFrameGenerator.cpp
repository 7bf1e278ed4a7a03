#include "Media/VideoFrameGenerator.h"

#include "Platform/Media/ImageOrientation.h"
#include "Platform/Media/VideoFileDecoder.h"

#include <cmath>

namespace lumetra {

namespace {

// A time up to this far past the frame at hand is reached by decoding onward (playing forward,
// at any speed, moves far less between display ticks); a farther jump seeks.
constexpr double onwardWindow = 1.0;
// The frame at hand, the cache's latest and the one on screen are held at once; a consumer that
// keeps more gets buffers of its own.
constexpr std::size_t maxPooledBuffers = 4;

}  // namespace

VideoFrameGenerator::VideoFrameGenerator(std::unique_ptr<VideoFileDecoder> decoder,
                                         double tolerance)
    : decoder_(std::move(decoder)),
      tolerance_(tolerance),
      orientation_(ImageOrientation::fromClockwiseRotation(decoder_->clockwiseRotation())) {}

VideoFrameGenerator::~VideoFrameGenerator() = default;

std::expected<std::unique_ptr<VideoFrameGenerator>, MediaDecodeError> VideoFrameGenerator::open(
    const std::filesystem::path& path, double tolerance) {
    auto decoder = VideoFileDecoder::open(path);
    if (!decoder) {
        return std::unexpected(decoder.error());
    }
    return std::unique_ptr<VideoFrameGenerator>(
        new VideoFrameGenerator(std::move(*decoder), tolerance));
}

std::optional<double> VideoFrameGenerator::duration() const {
    return decoder_->duration();
}

PixelSize VideoFrameGenerator::uprightSize() const {
    const PixelSize stored = decoder_->pixelSize();
    return orientation_ >= 5 ? PixelSize{stored.height, stored.width} : stored;
}

std::shared_ptr<const Bitmap> VideoFrameGenerator::frame(double seconds) {
    if (!std::isfinite(seconds)) {
        return nullptr;
    }
    if (currentStart_) {
        const double start = *currentStart_;
        const bool onDisplay = start <= seconds && seconds < currentEnd_;
        const bool justAhead = seconds < start && start - seconds <= tolerance_;
        if (onDisplay || justAhead) {
            return currentImage_;
        }
    }
    const bool onward =
        currentStart_ && seconds >= currentEnd_ && seconds - currentEnd_ < onwardWindow;
    if (!onward) {
        if (!decoder_->seek(seconds)) {
            return nullptr;
        }
        ++statistics_.seeks;
        currentStart_.reset();
    }
    std::optional<VideoFileDecoder::FrameSpan> reached;
    while (auto span = decoder_->decodeNext()) {
        ++statistics_.framesDecoded;
        reached = span;
        if (span->end > seconds) {
            break;
        }
    }
    if (!reached) {
        // Past the last frame (or a failure): the frame at hand, if any, stays on display.
        return currentStart_ ? currentImage_ : nullptr;
    }
    currentStart_ = reached->start;
    currentEnd_ = reached->end;
    currentImage_ = convertCurrent();
    if (!currentImage_) {
        currentStart_.reset();
    }
    return currentImage_;
}

std::shared_ptr<const Bitmap> VideoFrameGenerator::convertCurrent() {
    std::shared_ptr<Bitmap> buffer;
    for (const auto& candidate : buffers_) {
        if (candidate.use_count() == 1) {
            buffer = candidate;
            break;
        }
    }
    if (!buffer) {
        buffer = std::make_shared<Bitmap>();
        if (buffers_.size() < maxPooledBuffers) {
            buffers_.push_back(buffer);
        }
    }
    if (orientation_ == 1) {
        if (!decoder_->copyFrame(*buffer)) {
            return nullptr;
        }
    } else {
        if (!decoder_->copyFrame(stored_)) {
            return nullptr;
        }
        ImageOrientation::upright(stored_, orientation_, *buffer);
    }
    ++statistics_.framesConverted;
    return buffer;
}

}  // namespace lumetra
