#pragma once

#include "Platform/Image/Bitmap.h"
#include "Platform/Media/MediaDecodeError.h"

#include <cstdint>
#include <expected>
#include <filesystem>

namespace lumetra {

// Decodes a still photo: JPEG and PNG through FFmpeg's image decoders, HEIF/HEIC through
// libheif. The picture comes upright (a JPEG's EXIF orientation, HEIF's own transforms) as
// premultiplied RGBA, scaled down to maxLongSide on its long side when it is larger. Blocks on
// the disk and the CPU: call it off the main thread. Any thread.
class StillImageDecoder {
public:
    // The whole file is held while it decodes; larger files are refused.
    static constexpr std::uint64_t maxFileBytes = std::uint64_t(256) << 20;

    static std::expected<Bitmap, MediaDecodeError> decode(const std::filesystem::path& path,
                                                          int maxLongSide);
};

}  // namespace lumetra
