#pragma once

#include "Platform/Image/Bitmap.h"
#include "Platform/Media/PixelSize.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumetra {

class AnimatedImageSource;

// Plans and decodes an animated image into a bounded list of frames, pre-scaled to premultiplied
// RGBA so that showing a frame needs no decoding. Frames stay in CPU memory, where the budget
// counts them.
class AnimatedImageDecoder {
public:
    struct Frame {
        std::shared_ptr<const Bitmap> image;
        // Seconds from the animation's start at which this frame ends.
        double cumulativeEnd = 0;
    };

    struct Animation {
        // At least one.
        std::vector<Frame> frames;
        // The last frame's cumulativeEnd.
        double duration = 0;
        std::int64_t decodedByteCount = 0;
        int sourceFrameCount = 0;
    };

    // The decoding size and selection: every stride-th source frame, at most maxFrames of them,
    // each width × height.
    struct Plan {
        int width = 1;
        int height = 1;
        int stride = 1;
        int maxFrames = 1;
        friend bool operator==(const Plan&, const Plan&) = default;
    };

    using FirstFrameCallback = std::function<void(const Animation&)>;

    // The largest frames (long side at most 1920) whose whole list fits byteBudget at 4 bytes a
    // pixel, shrunk by steps of 0.8 down to a long side of 192; below that, every stride-th frame.
    static Plan plan(int frameCount, int nativeWidth, int nativeHeight, std::int64_t byteBudget);

    // Seconds a source frame shows: its own delay raised to at least 0.02 s; 0.05 s for a frame
    // whose delay is 0 or missing.
    static double frameDelay(const AnimatedImageSource& source, int index);
    // The size the file declares; 1 × 1 when it declares none.
    static PixelSize nativePixelSize(const AnimatedImageSource& source);

    // Decodes the file for byteBudget bytes of frames, synchronously on the calling thread (the
    // decode queue). onFirstFrame is called once, with an animation of just that frame, as soon
    // as the first frame is decoded. A frame that does not decode is left out with its delay.
    // None, after a log line, when the file cannot be opened or is refused; none without one when
    // it has no frames or none decodes.
    static std::optional<Animation> load(const std::filesystem::path& path, std::int64_t byteBudget,
                                         const FirstFrameCallback& onFirstFrame);
};

}  // namespace lumetra
