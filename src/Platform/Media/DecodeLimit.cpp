/*
 * Checks declared picture sizes and animation lengths against fixed limits, returning an error to
 * refuse or nothing to go on.
 */
#include "Platform/Media/DecodeLimit.h"

#include <fmt/format.h>

namespace lumetra::DecodeLimit {

std::optional<MediaDecodeError> check(std::int64_t width, std::int64_t height) {
    // The sides are tested first, which keeps the product small. 16384 × 4096 is exactly maxPixels
    // and passes.
    if (width <= maxSide && height <= maxSide &&
        (width <= 0 || height <= 0 || width * height <= maxPixels)) {
        return std::nullopt;
    }
    return MediaDecodeError{
        MediaDecodeError::Kind::beyondDecodeLimit,
        fmt::format("declares {} × {}, beyond the decode limit", width, height)};
}

std::optional<MediaDecodeError> checkAnimation(std::int64_t width, std::int64_t height,
                                               std::int64_t frames) {
    // Dividing avoids overflow from a huge frame count. At 1920 × 1080 the quotient is 1035, so
    // 1036 frames are refused.
    if (width <= 0 || height <= 0 || frames <= 0 || width > maxSide || height > maxSide ||
        frames <= maxAnimationPixels / (width * height)) {
        return std::nullopt;
    }
    return MediaDecodeError{MediaDecodeError::Kind::beyondDecodeLimit,
                            fmt::format("declares {} frames of {} × {}, beyond the decode limit",
                                        frames, width, height)};
}

}  // namespace lumetra::DecodeLimit
