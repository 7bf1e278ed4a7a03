#pragma once

#include "Platform/Image/Bitmap.h"
#include "Platform/Media/ImageFileFormat.h"
#include "Platform/Media/MediaDecodeError.h"
#include "Platform/Media/PixelSize.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace lumetra {

// The frames of an animated image file, read in order: GIF and APNG through FFmpeg, animated
// WebP through libwebp's animation decoder. A still PNG, a JPEG or a HEIF file (whose sequences
// libheif 1.15 cannot read) is a source of one frame. The format comes from the content, never
// the file name, and the declared size is checked against DecodeLimit before any frame is
// decoded. Blocks on the disk and the CPU; one thread at a time, off the main thread.
class AnimatedImageSource {
public:
    enum class FrameResult {
        decoded,
        // This frame did not decode; the next may.
        failed,
        // No frames are left.
        end,
    };

    // maxFileBytes bounds what a decoder that holds the whole file (WebP, the one-frame
    // formats) may read.
    static std::expected<std::unique_ptr<AnimatedImageSource>, MediaDecodeError> open(
        const std::filesystem::path& path, std::uint64_t maxFileBytes);

    virtual ~AnimatedImageSource() = default;

    virtual ImageFileFormat format() const = 0;
    // Decodes the next frame. With out, the frame is converted to premultiplied RGBA of size;
    // without, it is only decoded, since later frames may be drawn over it.
    virtual FrameResult decodeNext(PixelSize size, Bitmap* out) = 0;

    // The canvas every frame fills, as the file declares it.
    PixelSize pixelSize() const { return size_; }
    int frameCount() const { return int(delays_.size()); }
    // The delay the file gives a frame in seconds, as written (0 included); none when it gives
    // none.
    std::optional<double> frameDelay(int index) const;

protected:
    PixelSize size_;
    // One a frame, seconds; negative for a frame without a delay of its own.
    std::vector<float> delays_;
};

}  // namespace lumetra
