#pragma once

#include "Platform/Media/AnimatedImageSource.h"

namespace lumetra {

// Animated (or still) WebP through libwebp's demuxer, for the frame count and delays, and its
// animation decoder, which composes each frame on the canvas as premultiplied RGBA. libwebp
// holds the whole file, so the file must fit in maxFileBytes.
class WebPAnimationSource final : public AnimatedImageSource {
public:
    static std::expected<std::unique_ptr<AnimatedImageSource>, MediaDecodeError> open(
        const std::filesystem::path& path, std::uint64_t maxFileBytes);
    ~WebPAnimationSource() override;

    ImageFileFormat format() const override { return ImageFileFormat::webp; }
    FrameResult decodeNext(PixelSize size, Bitmap* out) override;

private:
    struct Decoding;
    WebPAnimationSource();

    std::unique_ptr<Decoding> decoding_;
};

}  // namespace lumetra
