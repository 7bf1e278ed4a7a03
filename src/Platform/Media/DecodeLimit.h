#pragma once

#include "Platform/Media/MediaDecodeError.h"

#include <cstdint>
#include <optional>

namespace lumetra::DecodeLimit {

// The largest picture any decoder accepts. Every decoder reads the size a file declares before it
// decodes a pixel and refuses what lies beyond, so that a hostile header cannot make it allocate
// gigabytes; FFmpeg's decoders get the same bound as their max_pixels.
inline constexpr std::int64_t maxSide = 16384;
// 64 megapixels (8192 × 8192).
inline constexpr std::int64_t maxPixels = std::int64_t(8192) * 8192;

// The pixels an animation may decode over all its frames (canvas × frames): a few seconds of
// decoding (about 32 frames of the largest canvas, 1000 of 1920 × 1080), so that one small file
// cannot hold the decode queue for minutes.
inline constexpr std::int64_t maxAnimationPixels = std::int64_t(1) << 31;

// The error "declares W × H, beyond the decode limit" when a side or the area is too large;
// none otherwise (a size that is not positive is for the caller to refuse).
std::optional<MediaDecodeError> check(std::int64_t width, std::int64_t height);
// The error "declares N frames of W × H, beyond the decode limit" when the frames together hold
// more than maxAnimationPixels; none otherwise.
std::optional<MediaDecodeError> checkAnimation(std::int64_t width, std::int64_t height,
                                               std::int64_t frames);

}  // namespace lumetra::DecodeLimit
