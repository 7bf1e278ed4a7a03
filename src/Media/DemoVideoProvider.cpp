/*
 * Opens a video on the frame cache's serial queue and serves its decoded frames from there. The
 * constructor queues the opening before a frame can be asked for, so decodes run after it and the
 * generator needs no lock. The duration crosses to other threads under its own mutex, and a
 * positive one tells callers that the video opened.
 */
#include "Media/DemoVideoProvider.h"

#include "Media/AsyncVideoFrameCache.h"
#include "Media/VideoFrameGenerator.h"
#include "Platform/Runtime/Log.h"

#include <mutex>

namespace lumetra {

// What the decoding queue opens; the duration is also read on the main thread.
struct DemoVideoProvider::Asset {
    mutable std::mutex durationLock;
    double loadedDurationSeconds = 0;
    // The decoding queue only.
    std::unique_ptr<VideoFrameGenerator> generator;
};

DemoVideoProvider::DemoVideoProvider(std::filesystem::path url)
    : url_(std::move(url)), asset_(std::make_shared<Asset>()) {
    frameCache_ = std::make_unique<AsyncVideoFrameCache>(
        "lumetra.demo.video", [asset = asset_](double seconds) {
            // After a failed opening this yields null, which the cache does not keep as its latest
            // frame.
            return asset->generator ? asset->generator->frame(seconds) : nullptr;
        });
    frameCache_->perform([asset = asset_, path = url_] {
        auto generator = VideoFrameGenerator::open(path, AsyncVideoFrameCache::seekTolerance);
        std::string failure;
        if (!generator) {
            failure = generator.error().description;
        } else if (auto duration = (*generator)->duration(); !duration || !(*duration > 0)) {
            // The negated comparison also catches a NaN duration, besides zero and negative ones.
            failure = "the file gives no duration";
        } else {
            asset->generator = std::move(*generator);
            std::lock_guard guard(asset->durationLock);
            asset->loadedDurationSeconds = *duration;
            return;
        }
        Log::media.error("[DemoSource] failed to load demo video duration for {}: {}",
                         path.string(), failure);
    });
}

// Defined where AsyncVideoFrameCache is a complete type, which the unique_ptr's deleter needs.
DemoVideoProvider::~DemoVideoProvider() = default;

double DemoVideoProvider::loadedDurationSeconds() const {
    std::lock_guard guard(asset_->durationLock);
    return asset_->loadedDurationSeconds;
}

std::optional<Image> DemoVideoProvider::frame(double seconds) {
    return texture_.show(frameCache_->frame(seconds));
}

void DemoVideoProvider::waitForBackgroundWork() {
    frameCache_->waitUntilIdle();
}

}  // namespace lumetra
