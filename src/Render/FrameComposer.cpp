/*
 * Shares one composed picture and one rendered texture among all who ask within a tick. Each
 * cached result has a key of tick and context, and a matching key means the work is skipped. A
 * request composes the image if needed, then renders it into a reused texture and wraps that as an
 * image with the original extent. Clearing the keys forces the work to be done again while the
 * texture is kept.
 */
#include "Render/FrameComposer.h"

#include "Diagnostics/GPUErrorMonitor.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Image/ImageRenderer.h"
#include "Render/MetalRenderContext.h"
#include "Render/ProgramFrameSource.h"

#include <cmath>

namespace lumetra {

namespace {

// Halves away from zero, at least one pixel.
int texturePixels(double size) {
    return std::max(1, int(std::round(size)));
}

}  // namespace

FrameComposer::FrameComposer(std::function<GPUDevice*()> device) : device_(std::move(device)) {
    if (!device_) {
        device_ = [] { return MetalRenderContext::device(); };
    }
}

// Defined here because ImageRenderer is only forward-declared in the header, and unique_ptr needs
// the full type to delete it.
FrameComposer::~FrameComposer() = default;

FrameComposer& FrameComposer::shared() {
    // The instance is never deleted, so it stays usable while other static objects are destroyed
    // at exit.
    static FrameComposer* const composer = new FrameComposer();
    return *composer;
}

void FrameComposer::assignKey(std::optional<Key>& key, std::int64_t tick,
                              std::string_view context) {
    if (!key) {
        key.emplace();
    }
    key->tick = tick;
    key->context.assign(context);
}

// Only the latest claimed tick is remembered: a second claim of 7 fails, but 7 can be claimed
// again once 8 has been.
bool FrameComposer::claimTap(std::int64_t tick) {
    if (isTapClaimed(tick)) {
        return false;
    }
    assignKey(tapKey_, tick, programContext);
    return true;
}

std::optional<ProgramFrame> FrameComposer::programFrame(
    std::int64_t tick, const std::shared_ptr<CameraReceiver>& receiver, StylePipeline* styles,
    CompositionProvider* compositions) {
    const auto image = programImage(tick, [&] {
        return ProgramFrameSource::composeProgramImage(receiver, styles, compositions);
    });
    if (!compositedImage(tick, programContext, image)) {
        return std::nullopt;
    }
    return latestFrame_;
}

void FrameComposer::invalidate() {
    cachedKey_.reset();
    textureKey_.reset();
    tapKey_.reset();
}

// Puts the picture back where it was: a 100 × 50 texture with an extent starting at (-10, 20)
// covers x from -10 to 90 and y from 20 to 70.
Image FrameComposer::wrap(const std::shared_ptr<Texture>& texture, const Rect& extent) const {
    return Image::fromTopDownTexture(texture)
        .transformed(AffineTransform::translation(extent.minX(), extent.minY()))
        .cropped(extent);
}

std::optional<Image> FrameComposer::compositedImage(std::int64_t tick, std::string_view context,
                                                    const std::optional<Image>& image) {
    if (!image) {
        return std::nullopt;
    }
    GPUDevice* device = device_();
    if (!device) {
        return image;
    }
    const Rect extent = image->extent();
    // This must come before texturePixels, where converting an infinite or NaN size to int would
    // be undefined.
    if (!std::isfinite(extent.width) || !std::isfinite(extent.height) || !(extent.width > 0) ||
        !(extent.height > 0) || extent.isInfinite()) {
        return image;
    }
    // The image itself is not compared, so new content within the same tick is rendered only after
    // invalidate().
    if (isKey(textureKey_, tick, context) && compositedTexture_ && textureWidth_ == extent.width &&
        textureHeight_ == extent.height) {
        return wrap(compositedTexture_, extent);
    }
    // The sizes compared are the requested ones, not the texture's rounded ones; otherwise a width
    // of 100.4 on a 100-pixel texture would allocate anew on every render.
    if (!compositedTexture_ || textureWidth_ != extent.width || textureHeight_ != extent.height) {
        compositedTexture_ = Texture::make(texturePixels(extent.width),
                                           texturePixels(extent.height), TextureFormat::rgba8);
        candidateTexture_.reset();
        hasAcceptedFrame_ = false;
        textureWidth_ = extent.width;
        textureHeight_ = extent.height;
    }
    const std::shared_ptr<Texture> target = compositedTexture_;
    if (!target) {
        return image;
    }
    // A renderer is tied to the device it was built with, so a different device needs a new one.
    if (!renderer_ || rendererDevice_ != device) {
        renderer_ = std::make_unique<ImageRenderer>(*device);
        rendererDevice_ = device;
    }

    CommandBuffer& buffer = device->commandQueue().makeCommandBuffer("shared-composite");
    // Moved to the origin and turned upside down: the texture's first row is the picture's top
    // row, so that a read-back of it is upright.
    const double h = target->height();
    // For an extent from y = 20 to 70, the top edge moves to 50 and is then flipped to 0, the
    // texture's first row.
    const Image placed =
        image->transformed(AffineTransform::translation(-extent.minX(), -extent.minY())
                               .then(AffineTransform{1, 0, 0, -1, 0, h}));
    renderer_->render(placed, *target, Rect{0, 0, double(target->width()), h});
    buffer.addCompletedHandler(
        [](const CommandBuffer&) { GPUErrorMonitor::shared().countProgramFrame(); });
    buffer.commit();
    ++composites_;

    // The key is set only after the commit, so a call that returned early leaves nothing that
    // looks cached.
    assignKey(textureKey_, tick, context);
    hasAcceptedFrame_ = true;
    return wrap(compositedTexture_, extent);
}

}  // namespace lumetra
