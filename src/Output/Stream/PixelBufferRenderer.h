#pragma once

#include "Platform/Media/PixelBufferPool.h"
#include "Platform/Media/PixelScaler.h"
#include "Render/ProgramFrame.h"

#include <memory>
#include <mutex>
#include <optional>

namespace lumetra {

// Turns the program's shared CPU frames into pixel buffers of one fixed size for an encoder:
// fitted on black (pillar- or letter-boxed), upright (the composite is already upright, so no
// row is flipped here). A frame of the canvas size is handed on as it is, without a copy.
class PixelBufferRenderer {
public:
    struct Size {
        int width = 0;
        int height = 0;
    };

    // None unless both sizes are at least 2.
    static std::unique_ptr<PixelBufferRenderer> make(int width, int height);

    Size canvas() const { return canvas_; }

    // The frame fitted into the canvas; black of the canvas for none or a frame without area.
    // None when no buffer can be had (at most 8 of the renderer's own are out at once): the
    // caller drops that frame. One render at a time.
    std::shared_ptr<const PixelBuffer> render(const std::optional<ProgramFrame>& frame);

private:
    explicit PixelBufferRenderer(Size canvas) : canvas_(canvas) {}

    Size canvas_;
    std::mutex lock_;
    PixelBufferPool pool_{8, PixelFormat::rgba};
    PixelScaler scaler_;
};

}  // namespace lumetra
