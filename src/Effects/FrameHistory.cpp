/*
 * Renders each pushed frame into the next texture of a ring and hands back an image that reads
 * that texture at the frame's place. The ring is allocated on the first storable push and replaced
 * as a whole when the whole-pixel size changes. A push that gives up before rendering clears
 * latest, so matches answers false until a later push succeeds.
 */
#include "Effects/FrameHistory.h"

#include "Platform/Image/ImageRenderer.h"
#include "Render/GLRenderContext.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

constexpr double maxSide = 8192;

}  // namespace

// A renderer passed in is borrowed and must outlive the history.
FrameHistory::FrameHistory(int slots, ImageRenderer* context)
    : slots_(std::max(slots, 1)), context_(context) {}

FrameHistory::~FrameHistory() = default;

std::optional<Rect> FrameHistory::storageRect(const Rect& extent) {
    // Comparisons with NaN are false, so a NaN size would pass the limits below.
    if (!std::isfinite(extent.x) || !std::isfinite(extent.y) || !std::isfinite(extent.width) ||
        !std::isfinite(extent.height)) {
        return std::nullopt;
    }
    Rect r = extent.integral();
    if (r.width < 1 || r.height < 1 || r.width > maxSide || r.height > maxSide) {
        return std::nullopt;
    }
    return r;
}

std::optional<Image> FrameHistory::push(const Image& image) {
    std::optional<Rect> r = storageRect(image.extent());
    if (!r) {
        latest.reset();
        return std::nullopt;
    }
    int w = int(r->width);
    int h = int(r->height);
    if (w != bufferWidth_ || h != bufferHeight_ || buffers_.empty()) {
        // Gathered locally, so a failed allocation leaves the old ring, its size and its next slot
        // untouched.
        std::vector<std::shared_ptr<Texture>> ring;
        for (int i = 0; i < slots_; ++i) {
            std::shared_ptr<Texture> texture = Texture::make(w, h, TextureFormat::rgba16f);
            if (!texture) {
                latest.reset();
                return std::nullopt;
            }
            ring.push_back(std::move(texture));
        }
        buffers_ = std::move(ring);
        bufferWidth_ = w;
        bufferHeight_ = h;
        nextSlot_ = 0;
        latest.reset();
    }
    if (!context_) {
        GPUDevice* device = GLRenderContext::device();
        if (!device) {
            latest.reset();
            return std::nullopt;
        }
        ownContext_ = std::make_unique<ImageRenderer>(*device);
        context_ = ownContext_.get();
    }
    const std::shared_ptr<Texture>& buffer = buffers_[std::size_t(nextSlot_)];
    nextSlot_ = (nextSlot_ + 1) % slots_;
    context_->render(image, *buffer, *r);
    // The texture's image starts at the origin; the translation puts it back where the frame lay.
    latest = Image::fromTexture(buffer).transformed(AffineTransform::translation(r->x, r->y));
    return latest;
}

// Only the size is compared, so an extent that merely moved by whole pixels still matches.
bool FrameHistory::matches(const Rect& extent) const {
    std::optional<Rect> r = storageRect(extent);
    return latest && r && int(r->width) == bufferWidth_ && int(r->height) == bufferHeight_;
}

}  // namespace lumetra
