/*
 * Opens an image file as a source of frames, choosing the decoder by the bytes at the file's head.
 * WebP, GIF and animated PNG go to decoders that work frame by frame, and the opened source is
 * then held to the limit on total decoding work. Other recognised formats are decoded whole at
 * once and served as a single frame. Size and frame count must be known once a source is open,
 * since the work check reads them before decodeNext is called.
 */
#include "Platform/Media/AnimatedImageSource.h"

#include "Platform/Media/DecodeLimit.h"
#include "Platform/Media/DecodedFrameConverter.h"
#include "Platform/Media/FFmpegAnimationSource.h"
#include "Platform/Media/StillImageDecoder.h"
#include "Platform/Media/WebPAnimationSource.h"

#include <fmt/format.h>

namespace lumetra {

namespace {

// A still picture as an animation of one frame without a delay. Decoded when opened (upright,
// at most the decode limit's side), so that its size is the upright one.
class StillFrameSource final : public AnimatedImageSource {
public:
    StillFrameSource(ImageFileFormat format, Bitmap picture)
        : format_(format), picture_(std::move(picture)) {
        size_ = {picture_.width, picture_.height};
        // One entry makes frameCount() 1, and its negative value makes frameDelay(0) return none.
        delays_ = {-1};
    }

    ImageFileFormat format() const override { return format_; }
    FrameResult decodeNext(PixelSize size, Bitmap* out) override {
        if (done_) {
            return FrameResult::end;
        }
        // Set before scaling, so a picture that cannot be scaled gives failed once and then end,
        // and a caller reading until end stops.
        done_ = true;
        if (out && !converter_.scale(picture_, size, *out)) {
            return FrameResult::failed;
        }
        return FrameResult::decoded;
    }

private:
    ImageFileFormat format_;
    Bitmap picture_;
    DecodedFrameConverter converter_;
    bool done_ = false;
};

}  // namespace

std::optional<double> AnimatedImageSource::frameDelay(int index) const {
    // The range test comes first because it guards the lookup. A delay of 0 passes and comes back
    // as 0.0, distinct from none.
    if (index < 0 || index >= frameCount() || delays_[std::size_t(index)] < 0) {
        return std::nullopt;
    }
    return double(delays_[std::size_t(index)]);
}

namespace {

// The opened source, refused when its frames together are more decoding than the limit allows.
std::expected<std::unique_ptr<AnimatedImageSource>, MediaDecodeError> withinDecodeWork(
    std::expected<std::unique_ptr<AnimatedImageSource>, MediaDecodeError> opened) {
    if (opened) {
        const PixelSize size = (*opened)->pixelSize();
        // The frame count is not known until the source is open, so this check cannot come
        // earlier. A refusal destroys the opened source; an error from opening skips the check and
        // is returned unchanged.
        if (auto refused =
                DecodeLimit::checkAnimation(size.width, size.height, (*opened)->frameCount())) {
            return std::unexpected(*refused);
        }
    }
    return opened;
}

}  // namespace

std::expected<std::unique_ptr<AnimatedImageSource>, MediaDecodeError> AnimatedImageSource::open(
    const std::filesystem::path& path, std::uint64_t maxFileBytes) {
    const auto head = readFileHead(path);
    if (!head) {
        return std::unexpected(
            MediaDecodeError{MediaDecodeError::Kind::unreadable, "cannot be read"});
    }
    const ImageFileFormat format = detectImageFileFormat(*head);
    if (format == ImageFileFormat::webp) {
        return withinDecodeWork(WebPAnimationSource::open(path, maxFileBytes));
    }
    // A PNG that is not animated falls through to the still picture path below.
    if (format == ImageFileFormat::gif ||
        (format == ImageFileFormat::png && isAnimatedPNG(*head))) {
        // The size comes from the head alone, so too large a canvas is refused before FFmpeg opens
        // the file.
        const auto declared = declaredImageSize(format, *head);
        if (!declared) {
            return std::unexpected(
                MediaDecodeError{MediaDecodeError::Kind::undecodable, "has a damaged header"});
        }
        if (auto refused = DecodeLimit::check(declared->width, declared->height)) {
            return std::unexpected(*refused);
        }
        return withinDecodeWork(FFmpegAnimationSource::open(path, format, *declared));
    }
    if (format == ImageFileFormat::unknown) {
        return std::unexpected(MediaDecodeError{MediaDecodeError::Kind::unrecognised,
                                                "is not a GIF, PNG, WebP, JPEG or HEIF image"});
    }
    std::error_code error;
    // On failure file_size returns the largest value, which would pass for a huge file; testing
    // error after the call leaves such a path to the decoder instead.
    if (std::filesystem::file_size(path, error) > maxFileBytes && !error) {
        return std::unexpected(MediaDecodeError{
            MediaDecodeError::Kind::fileTooLarge,
            fmt::format("is larger than the {} bytes its decoder may hold", maxFileBytes)});
    }
    auto picture = StillImageDecoder::decode(path, int(DecodeLimit::maxSide));
    if (!picture) {
        return std::unexpected(picture.error());
    }
    return std::make_unique<StillFrameSource>(format, std::move(*picture));
}

}  // namespace lumetra
