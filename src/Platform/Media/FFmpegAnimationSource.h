#pragma once

#include "Platform/Media/AnimatedImageSource.h"

namespace lumetra {

// GIF and APNG frames through FFmpeg's demuxers and decoders. The file is read twice: once for
// the frame count and each frame's own delay, then to decode.
class FFmpegAnimationSource final : public AnimatedImageSource {
public:
    // format is gif or png (an animated one).
    static std::expected<std::unique_ptr<AnimatedImageSource>, MediaDecodeError> open(
        const std::filesystem::path& path, ImageFileFormat format, PixelSize declared);
    ~FFmpegAnimationSource() override;

    ImageFileFormat format() const override { return format_; }
    FrameResult decodeNext(PixelSize size, Bitmap* out) override;

private:
    struct Decoding;
    FFmpegAnimationSource(ImageFileFormat format, PixelSize size);

    ImageFileFormat format_;
    std::unique_ptr<Decoding> decoding_;
};

}  // namespace lumetra
