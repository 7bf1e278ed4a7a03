#pragma once

#include "Platform/Image/Bitmap.h"
#include "Platform/Image/Image.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class VisionInputPath;

// The thumbnail store's renderer on the one GL context: on the main thread a frame is drawn
// shrunk (never enlarged) to at most 320 px on its long side into a pooled RGBA8 texture and read
// back in a command buffer labelled "camera-thumbnail"; when the read-back completes, the bytes
// go to the queue "com.lumetra.camera-thumbnail-render", which makes the bitmap. One render at a
// time: later requests wait in order. Main thread, except the done callbacks.
class CameraThumbnailRenderer {
public:
    using Done = std::function<void(std::optional<Bitmap>)>;

    CameraThumbnailRenderer();
    ~CameraThumbnailRenderer();
    CameraThumbnailRenderer(const CameraThumbnailRenderer&) = delete;
    CameraThumbnailRenderer& operator=(const CameraThumbnailRenderer&) = delete;

    // done runs on the render queue with the bitmap, or with none (on the main thread) when the
    // image has an empty or infinite extent, there is no GPU, or the read-back is refused.
    void render(const Image& image, Done done);

    // Waits for the render queue. For tests and benchmarks.
    void drainQueue();

private:
    struct Request {
        Image image;
        Done done;
    };
    struct Shared;

    void startNext();

    std::unique_ptr<VisionInputPath> path_;
    std::deque<Request> waiting_;
    bool busy_ = false;
    std::shared_ptr<Shared> shared_;
};

}  // namespace lumetra
