#pragma once

#include "Platform/Image/Bitmap.h"
#include "Platform/Image/Image.h"

#include <functional>
#include <memory>
#include <optional>

namespace lumetra {

class OffscreenRenderThread;

// The thumbnail store's renderer: a frame is shrunk (never enlarged) to at most 320 px on its
// long side, drawn into RGBA8 and read back on the render thread
// "com.lumetra.camera-thumbnail-render", which makes the bitmap; the GPU work is reported as
// "camera-thumbnail". The main thread only hands the frame over. Renders run in order.
class CameraThumbnailRenderer {
public:
    using Done = std::function<void(std::optional<Bitmap>)>;
    static constexpr double maxDimension = 320;

    CameraThumbnailRenderer();
    ~CameraThumbnailRenderer();
    CameraThumbnailRenderer(const CameraThumbnailRenderer&) = delete;
    CameraThumbnailRenderer& operator=(const CameraThumbnailRenderer&) = delete;

    // done runs on the render thread with the bitmap, or with none when it could not be drawn;
    // with none on the calling thread when the image has an empty or infinite extent or there is
    // no GPU. Main thread.
    void render(const Image& image, Done done);

    // Waits for the renders queued so far. For tests and benchmarks.
    void drainQueue();

private:
    std::unique_ptr<OffscreenRenderThread> thread_;
};

}  // namespace lumetra
