/*
 * Plays a video file in a loop as a picture layer while the opening and decoding happen on the
 * frame cache's queue. The first render() only starts that work and returns nothing; later calls
 * read the duration, turn the frame time into a loop position and show the frame the cache hands
 * back. The Asset is the state shared between both sides, and a positive duration in it is the
 * sign that the file is ready.
 */
#include "Visualizers/VideoLoopVisualizer.h"

#include "Media/AsyncVideoFrameCache.h"
#include "Media/VideoFrameGenerator.h"
#include "Platform/Runtime/Log.h"

#include <mutex>

namespace lumetra {

// What the cache's queue opens and decodes; the duration is also read on the main thread.
struct VideoLoopVisualizer::Asset {
    // Guards loadedDurationSeconds alone; the generator needs no lock because a single queue uses
    // it.
    std::mutex durationLock;
    // Stays 0 until the file has opened and given its duration, and for good if either fails.
    double loadedDurationSeconds = 0;
    // The cache's queue only.
    std::unique_ptr<VideoFrameGenerator> generator;
};

VideoLoopVisualizer::VideoLoopVisualizer(std::string id, std::string name,
                                         std::filesystem::path videoPath, VisualizerBlend blend)
    : id_(std::move(id)), name_(std::move(name)), blend_(blend), videoPath_(std::move(videoPath)) {}

// Defined here because the header only forward-declares AsyncVideoFrameCache and Asset, and
// unique_ptr needs the complete type to delete the cache.
VideoLoopVisualizer::~VideoLoopVisualizer() = default;

std::vector<TunableParameter> VideoLoopVisualizer::parameters() {
    return mediaLayerParameters(placement_, &speed_, &offset_);
}

std::optional<Image> VideoLoopVisualizer::render(const VisualizerFrame& frame) {
    if (!frameCache_) {
        asset_ = std::make_shared<Asset>();
        // The callbacks capture the shared asset and copies of the path and id, not this, so
        // queued work doesn't depend on the visualizer's members.
        frameCache_ = std::make_unique<AsyncVideoFrameCache>(
            "lumetra.videoloop." + id_, [asset = asset_](double seconds) {
                return asset->generator ? asset->generator->frame(seconds) : nullptr;
            });
        frameCache_->perform([asset = asset_, path = videoPath_, id = id_] {
            auto generator = VideoFrameGenerator::open(path, AsyncVideoFrameCache::seekTolerance);
            if (!generator) {
                const MediaDecodeError& error = generator.error();
                if (error.kind == MediaDecodeError::Kind::beyondDecodeLimit) {
                    Log::render.error("[VideoLoopVisualizer:{}] {} {}", id, path.string(),
                                      error.description);
                } else {
                    Log::render.error("[VideoLoopVisualizer:{}] failed to open asset {}", id,
                                      path.string());
                }
                // The cache already exists by now, so later renders don't try the file again.
                return;
            }
            const std::optional<double> duration = (*generator)->duration();
            if (!duration) {
                Log::render.error("[VideoLoopVisualizer] failed to load duration for {}: {}",
                                  path.string(), "the file gives no duration");
                return;
            }
            asset->generator = std::move(*generator);
            std::lock_guard guard(asset->durationLock);
            asset->loadedDurationSeconds = *duration;
        });
        return std::nullopt;
    }
    double duration = 0;
    {
        std::lock_guard guard(asset_->durationLock);
        duration = asset_->loadedDurationSeconds;
    }
    // Written as a negation so that a NaN duration is turned away along with 0.
    if (!(duration > 0)) {
        return std::nullopt;
    }
    const double position = mediaLoopPosition(frame.time, offset_, speed_, duration);
    const std::optional<Image> image = texture_.show(frameCache_->frame(position));
    if (!image) {
        return std::nullopt;
    }
    return placement_.place(*image, frame.extent, MediaFit::cover);
}

void VideoLoopVisualizer::waitForBackgroundWork() {
    // Before the first render there is no cache and so nothing to wait for.
    if (frameCache_) {
        frameCache_->waitUntilIdle();
    }
}

}  // namespace lumetra
