/*
 * Queues thumbnail requests and feeds them one at a time to a VisionInputPath. busy_ is set while
 * a request is in flight. Success clears it through a block posted to the main queue, failure
 * clears it directly, and both then call startNext for the next waiting request.
 */
#include "Room/CameraThumbnailRenderer.h"

#include "Effects/VisionInputPath.h"
#include "Platform/Runtime/MainQueue.h"

#include <cmath>
#include <cstring>

namespace lumetra {

// Lets a read-back that completes after the renderer is gone find nobody.
struct CameraThumbnailRenderer::Shared {
    // Read in the posted block on the main thread, after locking a weak reference.
    CameraThumbnailRenderer* owner = nullptr;
};

CameraThumbnailRenderer::CameraThumbnailRenderer()
    : path_(std::make_unique<VisionInputPath>("com.lumetra.camera-thumbnail-render",
                                              VisionInputPath::Format::rgba, 320,
                                              "camera-thumbnail")),
      shared_(std::make_shared<Shared>(Shared{this})) {}

CameraThumbnailRenderer::~CameraThumbnailRenderer() {
    shared_->owner = nullptr;
}

void CameraThumbnailRenderer::render(const Image& image, Done done) {
    const Rect extent = image.extent();
    // Written as a negated comparison so that a NaN size is refused too.
    if (extent.isInfinite() || !(extent.width > 0) || !(extent.height > 0) ||
        !std::isfinite(extent.width) || !std::isfinite(extent.height)) {
        done(std::nullopt);
        return;
    }
    waiting_.push_back({image, std::move(done)});
    if (!busy_) {
        startNext();
    }
}

void CameraThumbnailRenderer::startNext() {
    while (!waiting_.empty() && !busy_) {
        Request request = std::move(waiting_.front());
        waiting_.pop_front();
        // Set before submit, because either callback leads to its being cleared again.
        busy_ = true;
        // Shared because both callbacks below hold the same Done, though it was moved out of the
        // request.
        auto done = std::make_shared<Done>(std::move(request.done));
        std::weak_ptr<Shared> weak = shared_;
        // The next render starts on the main thread once this one has been handed over.
        auto finished = [weak] {
            MainQueue::shared().post([weak] {
                auto shared = weak.lock();
                if (shared && shared->owner) {
                    shared->owner->busy_ = false;
                    shared->owner->startNext();
                }
            });
        };
        path_->submit(
            request.image,
            [done, finished](const VisionPixels& pixels) {
                Bitmap bitmap;
                bitmap.width = pixels.width;
                bitmap.height = pixels.height;
                // Source rows may be longer than the pixels they hold, so rows are copied one by
                // one into a tightly packed bitmap. A width of 320 gives 1280 bytes a row.
                const std::size_t row = std::size_t(pixels.width) * 4;
                bitmap.pixels.resize(row * std::size_t(pixels.height));
                for (int y = 0; y < pixels.height; ++y) {
                    std::memcpy(bitmap.pixels.data() + row * std::size_t(y),
                                pixels.bytes.data() + pixels.rowBytes * std::size_t(y), row);
                }
                // Only posts to the main queue, so the next render need not wait for the done
                // callback to return.
                finished();
                (*done)(std::move(bitmap));
            },
            [this, done] {
                // Cleared before done runs, so a render call made from inside done can start the
                // queue again.
                busy_ = false;
                (*done)(std::nullopt);
                startNext();
            });
    }
}

void CameraThumbnailRenderer::drainQueue() {
    path_->drainQueue();
}

}  // namespace lumetra
