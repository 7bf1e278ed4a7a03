/*
 * Fits program frames onto a canvas whose size is fixed at construction. A frame that already has
 * that size is shared as it is; otherwise a pool buffer is taken, bars are painted around the
 * centred placement and the scaler fills the rectangle between them. The lock covers a whole
 * render, since the pool and the scaler are reused from call to call.
 */
#include "Output/Stream/PixelBufferRenderer.h"

#include "Render/ProgramLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumetra {

namespace {

// Opaque black over rows [top, bottom) and columns [left, right) of the buffer.
void fillBlack(PixelBuffer& buffer, int left, int top, int right, int bottom) {
    static constexpr std::uint8_t black[4] = {0, 0, 0, 255};
    for (int y = top; y < bottom; ++y) {
        std::uint8_t* row = buffer.data() + std::size_t(y) * std::size_t(buffer.stride());
        for (int x = left; x < right; ++x) {
            std::memcpy(row + std::size_t(x) * 4, black, 4);
        }
    }
}

}  // namespace

std::unique_ptr<PixelBufferRenderer> PixelBufferRenderer::make(int width, int height) {
    if (width < 2 || height < 2) {
        return nullptr;
    }
    return std::unique_ptr<PixelBufferRenderer>(new PixelBufferRenderer({width, height}));
}

std::shared_ptr<const PixelBuffer> PixelBufferRenderer::render(
    const std::optional<ProgramFrame>& frame) {
    std::lock_guard guard(lock_);
    const int W = canvas_.width, H = canvas_.height;
    const PixelBuffer* source = frame && frame->pixels ? frame->pixels.get() : nullptr;
    if (source && source->width() == W && source->height() == H) {
        return frame->pixels;
    }
    std::shared_ptr<PixelBuffer> out = pool_.acquire(W, H);
    if (!out) {
        return nullptr;
    }
    if (!source || source->width() <= 0 || source->height() <= 0) {
        fillBlack(*out, 0, 0, W, H);
        return out;
    }
    const Rect placed =
        ProgramLayout::placedRect({0, 0, double(source->width()), double(source->height())},
                                  {0, 0, double(W), double(H)}, OutputFitMode::fit);
    // Whole pixels, rows counted from the top (the placement is centred, so either way round).
    const int left = std::clamp(int(std::lround(placed.minX())), 0, W);
    // The lower bound is left, so the width cannot go negative. A 1280 × 960 frame on a 1920 ×
    // 1080 canvas scales by 1.125 to 1440 × 1080, so left is 240 and right 1680.
    const int right = std::clamp(int(std::lround(placed.maxX())), left, W);
    const int top = std::clamp(int(std::lround(H - placed.maxY())), 0, H);
    const int bottom = std::clamp(int(std::lround(H - placed.minY())), top, H);
    // Bars and picture together cover the whole canvas, so nothing that was in the buffer before
    // shows through; a bar without area, as when top is 0, draws nothing.
    fillBlack(*out, 0, 0, W, top);
    fillBlack(*out, 0, bottom, W, H);
    fillBlack(*out, 0, top, left, bottom);
    fillBlack(*out, right, top, W, bottom);
    std::uint8_t* into =
        out->data() + std::size_t(top) * std::size_t(out->stride()) + std::size_t(left) * 4;
    if (!scaler_.scale(source->pixels(), into, out->stride(), right - left, bottom - top)) {
        fillBlack(*out, left, top, right, bottom);
    }
    return out;
}

}  // namespace lumetra
