/*
 * Turns an animated image file into a list of scaled frames planned for a byte budget. load opens
 * the file, asks plan for a frame size, a stride and a frame limit, then walks the source once
 * from front to back, keeping the first frame of each group of stride frames. The source decodes
 * in sequence, so skipped frames inside a group are still stepped through. Nothing is kept between
 * calls.
 */
#include "Media/AnimatedImageDecoder.h"

#include "Platform/Runtime/Log.h"
#include "Platform/Media/AnimatedImageSource.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

constexpr int largestLongSide = 1920;
constexpr int smallestLongSide = 192;

// longSide is the longer native side, which becomes target; the floor of 1 keeps a 4000 × 1 strip
// from losing its height.
PixelSize sizeFor(int width, int height, int longSide, int target) {
    const auto side = [&](int length) {
        return std::max(1, int(std::lround(double(length) * target / longSide)));
    };
    return {side(width), side(height)};
}

// Widened before multiplying, so the product is computed in 64 bits.
std::int64_t frameCost(PixelSize size) {
    return std::int64_t(size.width) * size.height * 4;
}

}  // namespace

AnimatedImageDecoder::Plan AnimatedImageDecoder::plan(int frameCount, int nativeWidth,
                                                      int nativeHeight, std::int64_t byteBudget) {
    const int width = std::max(1, nativeWidth);
    const int height = std::max(1, nativeHeight);
    const int frames = std::max(1, frameCount);
    const int longSide = std::max(width, height);
    int target = std::min(longSide, largestLongSide);
    PixelSize size = sizeFor(width, height, longSide, target);
    // For 100 frames of 1920 × 1080 and 402,653,184 bytes, the long side goes 1920, 1536, 1228,
    // and 1228 × 691 fits at 339,419,200 bytes.
    while (frames * frameCost(size) > byteBudget && target > smallestLongSide) {
        target = std::max(smallestLongSide, int(target * 0.8));
        size = sizeFor(width, height, longSide, target);
    }
    const std::int64_t cost = frameCost(size);
    if (frames * cost <= byteBudget) {
        return {size.width, size.height, 1, frames};
    }
    // Both divisions below round up: 100 frames with room for 30 give stride 4 and 25 kept frames.
    // A budget below one frame's cost still keeps one frame.
    const std::int64_t fit = std::max<std::int64_t>(1, byteBudget / cost);
    const int stride = int((frames + fit - 1) / fit);
    int maxFrames = (frames + stride - 1) / stride;
    while (maxFrames >= 2 && maxFrames * cost > byteBudget) {
        --maxFrames;
    }
    return {size.width, size.height, stride, maxFrames};
}

double AnimatedImageDecoder::frameDelay(const AnimatedImageSource& source, int index) {
    const std::optional<double> delay = source.frameDelay(index);
    if (delay && *delay > 0) {
        return std::max(*delay, 0.02);
    }
    return 0.05;
}

PixelSize AnimatedImageDecoder::nativePixelSize(const AnimatedImageSource& source) {
    const PixelSize size = source.pixelSize();
    return size.isEmpty() ? PixelSize{1, 1} : size;
}

std::optional<AnimatedImageDecoder::Animation> AnimatedImageDecoder::load(
    const std::filesystem::path& path, std::int64_t byteBudget,
    const FirstFrameCallback& onFirstFrame) {
    // A negative budget becomes 0 here, since converting it to unsigned would turn it into a huge
    // limit.
    auto opened =
        AnimatedImageSource::open(path, std::uint64_t(std::max<std::int64_t>(0, byteBudget)));
    if (!opened) {
        const MediaDecodeError& error = opened.error();
        if (error.kind == MediaDecodeError::Kind::beyondDecodeLimit ||
            error.kind == MediaDecodeError::Kind::fileTooLarge) {
            Log::render.error("[AnimatedImageDecoder] {} {}", path.string(), error.description);
        } else {
            Log::render.error("[AnimatedImageDecoder] failed to open {}", path.string());
            Log::render.debug("[AnimatedImageDecoder] {} {}", path.string(), error.description);
        }
        return std::nullopt;
    }
    AnimatedImageSource& source = **opened;
    const int count = source.frameCount();
    if (count < 1) {
        return std::nullopt;
    }
    const PixelSize native = nativePixelSize(source);
    const Plan p = plan(count, native.width, native.height, byteBudget);
    std::vector<double> delays(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        delays[std::size_t(i)] = frameDelay(source, i);
    }

    Animation animation;
    animation.sourceFrameCount = count;
    const PixelSize size{p.width, p.height};
    bool ended = false;
    for (int first = 0; first < count && int(animation.frames.size()) < p.maxFrames && !ended;
         first += p.stride) {
        const int last = std::min(count, first + p.stride);
        // A kept frame takes over the time of the frames skipped after it, so playback keeps its
        // speed: stride 4 with 0.05 s delays shows it for 0.2 s.
        double groupDuration = 0;
        for (int i = first; i < last; ++i) {
            groupDuration += delays[std::size_t(i)];
        }
        Bitmap bitmap;
        const auto result = source.decodeNext(size, &bitmap);
        // The rest of the group is decoded but not kept: later frames may be drawn over it.
        for (int i = first + 1; i < last && !ended; ++i) {
            ended = source.decodeNext(size, nullptr) == AnimatedImageSource::FrameResult::end;
        }
        // Checked only after the rest of the group is consumed, so a failed frame leaves the
        // source at the start of the next group.
        if (result == AnimatedImageSource::FrameResult::end) {
            break;
        }
        if (result == AnimatedImageSource::FrameResult::failed) {
            continue;
        }
        // Counted before the move below hands the pixels over.
        animation.decodedByteCount += std::int64_t(bitmap.pixels.size());
        animation.duration += groupDuration;
        animation.frames.push_back(
            {std::make_shared<const Bitmap>(std::move(bitmap)), animation.duration});
        // Reached only after a frame was added, so the size is 1 exactly once, even when earlier
        // groups failed; the copied list shares the bitmap.
        if (animation.frames.size() == 1 && onFirstFrame) {
            onFirstFrame(
                Animation{animation.frames, animation.duration, animation.decodedByteCount, count});
        }
    }
    if (animation.frames.empty()) {
        return std::nullopt;
    }
    return animation;
}

}  // namespace lumetra
