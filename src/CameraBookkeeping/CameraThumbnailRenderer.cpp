/*
 * Turns one camera frame into a small RGBA8 bitmap and hands it to a callback. The calling thread
 * checks the extent and sets up the shrinking transforms; the render thread then supplies the rows
 * that become the bitmap. A refusal on either side ends in a callback without a bitmap.
 */
#include "CameraBookkeeping/CameraThumbnailRenderer.h"

#include "Effects/VisionInputDownscaling.h"
#include "Effects/VisionInputPath.h"
#include "Render/OffscreenRenderThread.h"

#include <cmath>
#include <cstring>

namespace lumetra {

CameraThumbnailRenderer::CameraThumbnailRenderer()
    : thread_(std::make_unique<OffscreenRenderThread>("com.lumetra.camera-thumbnail-render",
                                                      "camera-thumbnail")) {}

// Defined here because the header only forward declares OffscreenRenderThread, and unique_ptr
// needs the complete type to delete it.
CameraThumbnailRenderer::~CameraThumbnailRenderer() = default;

void CameraThumbnailRenderer::render(const Image& image, Done done) {
    const Rect extent = image.extent();
    // The form !(x > 0) also refuses a NaN size.
    if (extent.isInfinite() || !(extent.width > 0) || !(extent.height > 0) ||
        !std::isfinite(extent.width) || !std::isfinite(extent.height)) {
        done(std::nullopt);
        return;
    }
    // Shrunk about the frame's origin to whole pixels; the rows come back top row first.
    const auto [w, h] = VisionInputPath::inputSize(extent, maxDimension);
    const Image shrunk = downscaleForVision(
        image.transformed(AffineTransform::translation(-extent.x, -extent.y)), maxDimension);
    // Stretches each axis by what is left, so a height of 179.6 with h = 180 is scaled by 180 /
    // 179.6.
    const Image picture = shrunk.transformed(
        AffineTransform::scale(w / shrunk.extent().width, h / shrunk.extent().height));
    // Shared because the render callback and the fallback for a frame that was not queued both
    // need it.
    auto shared = std::make_shared<Done>(std::move(done));
    const bool queued = thread_->render(
        picture, {0, 0, double(w), double(h)},
        [shared](const std::uint8_t* rows, int width, int height, std::optional<double>) {
            if (!rows) {
                (*shared)(std::nullopt);
                return;
            }
            Bitmap bitmap;
            bitmap.width = width;
            bitmap.height = height;
            // Four bytes per pixel without row padding: 320 by 180 gives 230400 bytes.
            bitmap.pixels.assign(rows, rows + std::size_t(width) * std::size_t(height) * 4);
            (*shared)(std::move(bitmap));
        });
    if (!queued) {
        (*shared)(std::nullopt);
    }
}

void CameraThumbnailRenderer::drainQueue() {
    thread_->drain();
}

}  // namespace lumetra
