/*
 * Supplies each frame with a person mask without waiting for segmentation. apply and applyOnce
 * hand out the cached mask and, when no run is in flight and the cadence gate agrees, start a run
 * for a later frame. submitVision segments on the vision queue and posts back to the main queue,
 * where postProcess grows, softens and blends the mask with the previous one, publish caches it
 * and finishRun lets the next run start. lock_ guards the key, the cache and the processing flag;
 * the blending state belongs to postProcess and is used without it.
 */
#include "Effects/SilhouetteEffect.h"

#include "Effects/LockedParameter.h"
#include "Effects/VisionInputPath.h"
#include "Platform/GPU/CommandBuffer.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Image/ImageFilters.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Vision/SelfieSegmenter.h"
#include "Render/FrameClock.h"
#include "Render/FrameTime.h"
#include "Render/GLRenderContext.h"
#include "Render/ImageExtensions.h"
#include "Styles/UnitScale.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// Passed with "Mask Smooth" to FrameTime::emaAlpha as the interval the setting refers to.
constexpr double referenceInterval = 0.02;

// An R8 texture read as grey: its red channel in all three colours, opaque.
Image greyOfRed(Image image) {
    ColorMatrix m;
    m.r = {1, 0, 0, 0};
    m.g = {1, 0, 0, 0};
    m.b = {1, 0, 0, 0};
    m.a = {0, 0, 0, 0};
    m.bias = {0, 0, 0, 1};
    return image.colorMatrixed(m);
}

// Non-finite sizes become 0, and the clamp keeps the result within int. Rounding lets 1919.6 and
// 1920 give the same key, so a tiny change of extent does not drop the mask.
int wholePixels(double v) {
    return std::isfinite(v) ? int(std::lround(std::clamp(v, -1e9, 1e9))) : 0;
}

}  // namespace

// What the vision queue works with: the segmenter and the mask it writes. Held weakly by
// queued work; the main thread reads the mask only between a run's end and the next start.
struct SilhouetteEffect::Core {
    std::shared_ptr<PersonSegmenter> segmenter;
    SegmentationMask mask;
};

SilhouetteEffect::SegmentationKey SilhouetteEffect::SegmentationKey::make(std::string identity,
                                                                          const Rect& extent) {
    return {std::move(identity), wholePixels(extent.width), wholePixels(extent.height)};
}

SilhouetteEffect::SilhouetteEffect(int qualityLevel, std::unique_ptr<VisionCadenceGate> cadence,
                                   std::shared_ptr<PersonSegmenter> segmenter)
    : emaClock([clock = std::make_shared<MonotonicFrameClock>()] { return clock->now(); }),
      qualityLevel_(qualityLevel),
      cadence_(cadence ? std::move(cadence) : std::make_unique<VisionCadenceGate>(1.0 / 30.0)),
      core_(std::make_shared<Core>()),
      vision_(std::make_unique<VisionInputPath>(
          "lumetra.silhouette.vision", VisionInputPath::Format::rgba, maxVisionInputDimension)) {
    core_->segmenter = segmenter ? std::move(segmenter) : std::make_shared<SelfieSegmenter>();
}

SilhouetteEffect::~SilhouetteEffect() = default;

// One lock shared by all instances, so their segmentations take turns although each has its own
// vision path. The mutex is never deleted, so work still running at process exit cannot meet a
// destroyed one.
std::mutex& SilhouetteEffect::visionPerformLock() {
    static auto* lock = new std::mutex();
    return *lock;
}

std::vector<TunableParameter> SilhouetteEffect::parameters() {
    std::vector<TunableParameter> list =
        spatialBlur.parameters("spatialBlurRadius", "Edge Softness", {0, 60}, "%.2f");
    for (TunableParameter& p :
         maskExpansion.parameters("maskExpansionRadius", "Mask Grow", {0, 80}, "%.2f")) {
        list.push_back(std::move(p));
    }
    list.push_back(lockedParameter("emaAlpha", "Mask Smooth", {0.05, 1}, 0.3, emaAlpha_));
    return list;
}

// Call with lock_ held. A new identity or size drops the mask, so that one made for another
// picture is not handed out, and forgets the last request, so that the same requestKey may run
// again. The revision rises here too, because losing the mask is also a change.
void SilhouetteEffect::adoptKeyLocked(const SegmentationKey& key) {
    if (cacheKey_ == key) {
        return;
    }
    cacheKey_ = key;
    cachedMask_.reset();
    lastSubmittedKey_.reset();
    ++maskRevision_;
}

void SilhouetteEffect::apply(EffectFrame& frame, const StyleContext&) {
    std::unique_lock guard(lock_);
    const SegmentationKey key = SegmentationKey::make(sourceIdentity_, frame.image.extent());
    adoptKeyLocked(key);
    std::optional<Image> mask = cachedMask_;
    // The gate is not asked while a run is in flight. Setting the flag under the same lock as the
    // test keeps two runs from starting together.
    const bool admitted = !processing_ && cadence_->tryStart();
    if (admitted) {
        processing_ = true;
    }
    // Must be released before submitVision: with a visionOverride that calls finishRun directly,
    // which takes this non-recursive mutex again.
    guard.unlock();
    frame.personMask = std::move(mask);
    if (admitted) {
        submitVision(frame.image, key);
    }
}

// Like apply, but calls repeating the last admitted requestKey start no second run; they just
// receive the cached mask.
void SilhouetteEffect::applyOnce(EffectFrame& frame, const StyleContext&,
                                 std::uint64_t requestKey) {
    std::unique_lock guard(lock_);
    const SegmentationKey key = SegmentationKey::make(sourceIdentity_, frame.image.extent());
    adoptKeyLocked(key);
    std::optional<Image> mask = cachedMask_;
    bool admitted = false;
    if (!processing_ && lastSubmittedKey_ != requestKey && cadence_->tryStart(requestKey)) {
        processing_ = true;
        // Recorded only on admission, so a request turned down by the gate or by a running
        // segmentation can be tried again with the same key.
        lastSubmittedKey_ = requestKey;
        admitted = true;
    }
    guard.unlock();
    frame.personMask = std::move(mask);
    if (admitted) {
        submitVision(frame.image, key);
    }
}

// Expects processing_ to be set already and lock_ to be free. A path that leaves the effect alive
// has to reach finishRun, or the flag stays set and no further run starts.
void SilhouetteEffect::submitVision(const Image& image, const SegmentationKey& key) {
    if (visionOverride) {
        visionOverride(image);
        finishRun();
        return;
    }
    // Queued work must not keep the effect alive. The segmentation needs only the core; it locks
    // the effect itself no earlier than on the main queue. Extent and quality are copied so that
    // the worker reads no fields of the effect.
    const std::weak_ptr<SilhouetteEffect> weakSelf = weak_from_this();
    const std::weak_ptr<Core> weakCore = core_;
    const Rect extent = image.extent();
    const int quality = qualityLevel_;
    vision_->submit(
        image,
        [weakSelf, weakCore, key, extent, quality](const VisionPixels& pixels) {
            std::shared_ptr<Core> core = weakCore.lock();
            if (!core) {
                return;
            }
            bool observed = false;
            {
                std::lock_guard perform(visionPerformLock());
                observed = core->segmenter->segment(pixels, quality, core->mask).has_value();
            }
            MainQueue::shared().post([weakSelf, key, extent, observed] {
                if (auto self = weakSelf.lock()) {
                    if (observed) {
                        self->postProcess(key, extent);
                    } else {
                        // Without a result, the mask published earlier stays in use.
                        self->finishRun();
                    }
                }
            });
        },
        [weakSelf] {
            if (auto self = weakSelf.lock()) {
                self->finishRun();
            }
        });
}

// Runs on the main queue while processing_ is still set, which is why core_->mask can be read
// without a lock: no new run can be writing it.
void SilhouetteEffect::postProcess(const SegmentationKey& key, const Rect& extent) {
    GPUDevice* device = GLRenderContext::device();
    const SegmentationMask& raw = core_->mask;
    if (!device || raw.width <= 0 || raw.height <= 0 ||
        raw.pixels.size() < std::size_t(raw.width) * std::size_t(raw.height)) {
        finishRun();
        return;
    }
    if (!renderContext_) {
        renderContext_ = std::make_unique<ImageRenderer>(*device);
    }
    CommandBuffer& commandBuffer = device->commandQueue().makeCommandBuffer("silhouette");
    std::shared_ptr<Texture> upload =
        device->texturePool().acquire(raw.width, raw.height, TextureFormat::r8);
    if (!upload) {
        commandBuffer.commit();
        finishRun();
        return;
    }
    // Rows come top-down; a top-down texture reads the right way up.
    upload->uploadR8(raw.pixels);
    // The clean-up runs at the mask's own resolution, in the frame's shape: the work rectangle
    // is the frame scaled by the larger of the mask's two factors (never above 1), and the
    // published mask is that, scaled onto the frame once where it is drawn.
    const double factor = std::min(
        1.0, std::max(double(raw.width) / extent.width, double(raw.height) / extent.height));
    // A 256×256 mask of a 1920×1080 frame has the factors 0.133 and 0.237; the larger one gives a
    // work rectangle of 455×256. The lower bound of 1 keeps a very thin frame from rounding to an
    // empty rectangle.
    const Rect work{0, 0, std::max(1.0, std::round(extent.width * factor)),
                    std::max(1.0, std::round(extent.height * factor))};
    Image mask = greyOfRed(Image::fromTopDownTexture(upload))
                     .transformed(AffineTransform::scale(work.width / raw.width,
                                                         work.height / raw.height));
    // Radii in the frame's pixels, then in the work rectangle's.
    const double scale = unitScale(extent.width);
    // In that example the ratio is about 0.237, so a softness of 20 frame pixels becomes a blur of
    // about 4.7 here.
    const double toWork = work.width / extent.width;
    const double grow = maskExpansion.pixels(scale) * toWork;
    const double softness = spatialBlur.pixels(scale) * toWork;
    // Extending the border pixels outward keeps growing and blurring from pulling in emptiness at
    // the frame's edges; the crop afterwards makes the image finite again. Growing comes first, so
    // the softening applies to the grown outline.
    Image fresh = mask.clampedToExtent();
    if (grow > 0.01) {
        fresh = ImageFilters::morphologyMaximum(fresh, grow);
    }
    fresh = fresh.gaussianBlurred(softness).cropped(work);

    // Stays empty on the first run and after a change of identity, so that one camera's silhouette
    // does not fade into another's.
    std::optional<Image> previous;
    if (prevSmoothed_ && prevSmoothedKey_ == key && prevSmoothedRect_ == work) {
        previous = greyOfRed(Image::fromTexture(prevSmoothed_));
    } else if (prevSmoothed_ && prevSmoothedKey_ && prevSmoothedKey_->identity == key.identity &&
               prevSmoothedRect_.width >= 1 && prevSmoothedRect_.height >= 1) {
        // Another size of the same camera: the last mask rescaled onto this one.
        previous = greyOfRed(Image::fromTexture(prevSmoothed_))
                       .transformed(AffineTransform::scale(work.width / prevSmoothedRect_.width,
                                                           work.height / prevSmoothedRect_.height));
    }
    prevSmoothedKey_ = key;

    Image smoothed = fresh;
    const double now = emaClock();
    if (previous) {
        // The two weights add up to 1, so an unchanged mask keeps its level. With a weight of 0.3,
        // a pixel that turns from 0 to 1 reads 0.3 after one run and 0.51 after the next.
        const double dt = lastBlendTime_ ? now - *lastBlendTime_ : referenceInterval;
        const double weight = FrameTime::emaAlpha(emaAlpha_.get(), referenceInterval, dt);
        smoothed = lumetraApplyingAlpha(fresh, weight)
                       .composited(CompositeMode::addition,
                                   lumetraApplyingAlpha(previous->cropped(work), 1 - weight))
                       .cropped(work);
    }
    // Noted even when nothing was blended, so the next interval counts from this run.
    lastBlendTime_ = now;

    // Scales each axis by its own ratio, which undoes the rounding of the work rectangle, then
    // moves the mask to the frame's origin.
    const auto onFrame = [&](const Image& small) {
        return small
            .transformed(AffineTransform::scale(extent.width / work.width,
                                                extent.height / work.height)
                             .then(AffineTransform::translation(extent.x, extent.y)))
            .cropped(extent);
    };
    // The blend still reads the previous texture, so the result goes into another one, which takes
    // its place only after rendering succeeded. Otherwise the unrendered image is published and
    // the older texture remains the basis for the next blend.
    std::shared_ptr<Texture> rendered =
        device->texturePool().acquire(int(work.width), int(work.height), TextureFormat::r8);
    if (rendered && renderContext_->render(smoothed, *rendered, work)) {
        prevSmoothed_ = rendered;
        prevSmoothedRect_ = work;
        publish(onFrame(greyOfRed(Image::fromTexture(rendered))), key);
    } else {
        publish(onFrame(smoothed), key);
    }
    commandBuffer.commit();
    // Comes last, because clearing the flag allows a new run to overwrite core_->mask.
    finishRun();
}

// A mask rejected here has usually become prevSmoothed_ already, so it can still feed the next
// blend for the same identity.
void SilhouetteEffect::publish(const Image& mask, const SegmentationKey& key) {
    std::lock_guard guard(lock_);
    if (cacheKey_ != key) {
        return;  // the frame size or the identity changed while it ran
    }
    cachedMask_ = mask;
    ++maskRevision_;
}

void SilhouetteEffect::finishRun() {
    std::lock_guard guard(lock_);
    processing_ = false;
}

// Takes effect at the next apply or applyOnce, which builds its key from it. Until then the old
// mask stays cached and a run in flight may still publish.
void SilhouetteEffect::setSourceIdentity(std::string identity) {
    std::lock_guard guard(lock_);
    sourceIdentity_ = std::move(identity);
}

std::string SilhouetteEffect::sourceIdentity() const {
    std::lock_guard guard(lock_);
    return sourceIdentity_;
}

std::uint64_t SilhouetteEffect::maskRevision() const {
    std::lock_guard guard(lock_);
    return maskRevision_;
}

bool SilhouetteEffect::isProcessing() const {
    std::lock_guard guard(lock_);
    return processing_;
}

std::optional<Image> SilhouetteEffect::cachedMask() const {
    std::lock_guard guard(lock_);
    return cachedMask_;
}

// Covers the vision queue only: results posted to the main queue are processed later, so a run may
// still count as in progress afterwards.
void SilhouetteEffect::waitForVisionQueue() {
    vision_->drainQueue();
}

// Stays 0 until the first usable mask has made the renderer.
std::uint64_t SilhouetteEffect::postProcessingPasses() const {
    return renderContext_ ? renderContext_->statistics().passes : 0;
}

}  // namespace lumetra
