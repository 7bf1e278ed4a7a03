/*
 * Draws a premium scene by running the shared kernel over the frame's extent with the camera
 * picture, the person mask and the tunable numbers. Each render also advances a measurement of how
 * much the mask moves: the difference between two masks is averaged on the GPU into a one-pixel
 * texture and read back without waiting. The result arrives in a callback some time later, is
 * blended into a smoothed value, and that value goes into the kernel on following frames. A small
 * ring of slots, each busy until its readback returns, links the two halves.
 */
#include "Visualizers/PremiumReactiveSceneVisualizer.h"

#include "Platform/GPU/CommandBuffer.h"
#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/Image/ImageFilters.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/Log.h"
#include "Render/GLRenderContext.h"
#include "Render/StaticImages.h"
#include "Styles/PlainParameter.h"
#include "Visualizers/PremiumReactiveSceneKernel.h"

#include <algorithm>

namespace lumetra {

namespace {

// The kernel reads the mask up to 5 pixels from its output.
constexpr double kernelReach = 8;

}  // namespace

// The function-local static gives every caller the same LookKernel, so scenes built with the
// default argument share one.
std::shared_ptr<LookKernel> PremiumReactiveSceneVisualizer::sharedKernel() {
    // The inputs arrive unclamped. ImageKernel's own line under the label is the log line.
    static const auto kernel = std::make_shared<LookKernel>(
        PremiumReactiveSceneKernel::name, PremiumReactiveSceneKernel::source(),
        ImageKernel::Inputs::plain, nullptr, "PremiumReactiveScenes");
    return kernel;
}

// palette is declared before scene_ in the class and so is initialised first. It has to read the
// parameter, since scene_ does not exist yet at that point.
PremiumReactiveSceneVisualizer::PremiumReactiveSceneVisualizer(Scene scene,
                                                               std::shared_ptr<LookKernel> kernel)
    : palette(scene.defaultPalette), scene_(std::move(scene)), kernel_(std::move(kernel)) {}

// Members go in reverse order of declaration, so the readback ring is destroyed before the slots
// that its callback touches. Keep motionReadback_ declared after motionSlots_.
PremiumReactiveSceneVisualizer::~PremiumReactiveSceneVisualizer() = default;

// The default numbers here repeat the field initialisers in the header, so a changed default has
// to be changed in both places. Palette differs: its default comes from the scene.
std::vector<TunableParameter> PremiumReactiveSceneVisualizer::parameters() {
    return {
        plainParameter("palette", "Palette 0-9", {0, 9}, scene_.defaultPalette, palette, "%.0f"),
        plainParameter("amount", "Amount", {0, 1.8}, 1.08, amount),
        plainParameter("cameraInfluence", "Camera Mix", {0, 1}, 0.48, cameraInfluence),
        plainParameter("maskInfluence", "Mask React", {0, 1.5}, 0.2, maskInfluence),
        plainParameter("detail", "Detail", {0.25, 1}, 0.72, detail),
        plainParameter("motion", "Motion", {0, 2}, 0.75, motion),
        plainParameter("brightness", "Brightness", {0.2, 3}, 1.32, brightness),
    };
}

void PremiumReactiveSceneVisualizer::prewarm() {
    // The result is dropped on purpose. render() makes the same call and then finds the work done.
    kernel_->get();
}

std::optional<Image> PremiumReactiveSceneVisualizer::render(const VisualizerFrame& frame) {
    std::shared_ptr<ImageKernel> kernel = kernel_->get();
    if (!kernel) {
        return std::nullopt;
    }
    const Rect extent = frame.extent;
    const bool hasMask = frame.personMask.has_value();
    // The kernel takes two samplers in any case, so a frame without a mask needs some image here.
    // The last argument, 0, then keeps the shader from sampling it.
    Image mask = hasMask ? *frame.personMask : blackStandIn(extent);
    // Call this once per frame: each call may decay the value or start a new sample, so a second
    // call would fade the motion faster.
    const double maskMotion = sampleMaskMotion(frame);
    // These values follow the order of the kernel's parameters. Mode and palette travel as floats
    // and are rounded to whole numbers in the shader.
    Image layer = kernel->apply(
        extent,
        {frame.upstream, std::move(mask), float(scene_.mode), float(palette), float(amount),
         float(cameraInfluence), float(maskInfluence), float(detail), float(motion),
         float(brightness), float(extent.width), float(extent.height), float(frame.time),
         float(maskMotion), hasMask ? 1.0f : 0.0f},
        // Beyond the frame the unclamped inputs read as transparent anyway; a region within it
        // keeps the inputs in the shape the warm-up compiled the kernel for.
        [extent](int, const Rect& r) {
            // A tile spanning x 100 to 200 asks for 92 to 208, while one at the left border of the
            // frame is cut off at the border.
            return r.insetBy(-kernelReach, -kernelReach).intersection(extent);
        });
    if (layer.isEmpty()) {
        return std::nullopt;
    }
    return layer.cropped(extent);
}

// Returns the smoothed motion at once and at most starts a new measurement, whose result comes in
// through receive(). Frames without a mask or too close to the last sample decay the value; the
// later exits return it unchanged.
double PremiumReactiveSceneVisualizer::sampleMaskMotion(const VisualizerFrame& frame) {
    if (!frame.personMask) {
        smoothedMaskMotion_ *= motionDecay;
        // Forgetting the old mask means that one returning after a gap is not compared with a mask
        // from before it, which would read as a burst of motion.
        previousMask_.reset();
        return smoothedMaskMotion_;
    }
    // At 60 frames a second the frames 17 and 33 ms after a sample only decay the value, to 0.94 *
    // 0.94 = 0.88 of it, and the one at 50 ms samples again.
    if (frame.time - lastMotionSampleTime_ <= motionSampleSpacing || frame.extent.isEmpty()) {
        smoothedMaskMotion_ *= motionDecay;
        return smoothedMaskMotion_;
    }
    // Set before the checks below, so an attempt that is given up also uses its interval and the
    // next try waits for the full spacing.
    lastMotionSampleTime_ = frame.time;
    // The current mask is stored and the former one taken out in one step. The first mask after a
    // start or a gap has no partner, so it is merely stored.
    std::optional<Image> old = std::exchange(previousMask_, *frame.personMask);
    if (!old) {
        return smoothedMaskMotion_;
    }
    if (motionSlots_.empty()) {
        makeMotionSlots();
    }
    GPUDevice* device = GLRenderContext::device();
    ImageRenderer* context = motionContext();
    // A non-empty slot list also guarantees that motionReadback_ exists, since makeMotionSlots()
    // creates it exactly in that case. The readback below relies on this.
    if (motionSlots_.empty() || !device || !context) {
        return smoothedMaskMotion_;
    }
    MotionSlot& slot = motionSlots_[motionSlotCursor_];
    // The cursor moves round the ring, so a busy slot here is the one used longest ago. The sample
    // is skipped rather than waiting or drawing over a texture whose copy is pending.
    if (slot.inFlight) {
        return smoothedMaskMotion_;
    }
    const Rect extent = frame.extent;
    Image difference =
        frame.personMask->composited(CompositeMode::difference, *old).cropped(extent);
    Image average = ImageFilters::areaAverage(difference, extent);
    if (average.isEmpty()) {
        return smoothedMaskMotion_;
    }
    CommandBuffer& commandBuffer = device->commandQueue().makeCommandBuffer("premium-motion");
    // The average must be drawn before the readback is recorded, or the copy would pick up the
    // slot's former content.
    context->render(average, *slot.texture, average.extent());
    // The tag carries the slot's index to receive(), because the cursor has usually moved on by
    // the time the bytes arrive.
    const ReadbackTag tag{.index = std::int64_t(motionSlotCursor_)};
    if (motionReadback_->readTexture(commandBuffer, *slot.texture, 0, 0, 1, 1,
                                     ReadbackFormat::rgba8, tag)) {
        // Marked and advanced only when the ring accepted the readback. After a refusal the slot
        // stays free and the next sample uses it again.
        slot.inFlight = true;
        motionSlotCursor_ = (motionSlotCursor_ + 1) % motionSlots_.size();
    }
    // The queue reports the finished buffer to the GPU error monitor under its label.
    commandBuffer.commit();
    return smoothedMaskMotion_;
}

// Runs again on a later sample if no slot could be made. Textures that fail are left out, so the
// ring may hold fewer than three slots, and the cursor wraps at the real count.
void PremiumReactiveSceneVisualizer::makeMotionSlots() {
    if (!GLRenderContext::device()) {
        return;
    }
    for (int i = 0; i < motionSlotLimit; ++i) {
        std::shared_ptr<Texture> texture = Texture::make(1, 1, TextureFormat::rgba8);
        if (texture) {
            motionSlots_.push_back({std::move(texture), false});
        }
    }
    if (!motionSlots_.empty()) {
        // The ring belongs to this scene, so its consumer never outlives it.
        motionReadback_ = std::make_unique<ReadbackRing>(
            int(motionSlots_.size()), [this](const Readback& readback) { receive(readback); });
    }
}

void PremiumReactiveSceneVisualizer::receive(const Readback& readback) {
    const auto index = std::size_t(readback.tag.index);
    if (index < motionSlots_.size()) {
        // The slot is freed before the result is checked. If a failed readback kept it busy,
        // sampling would stop for good once the cursor came back to it.
        motionSlots_[index].inFlight = false;
    }
    if (!readback.succeeded || readback.bytes.empty()) {
        return;
    }
    // The red channel of the mean difference.
    const double value = double(std::to_integer<int>(readback.bytes[0])) / 255;
    // The gain saturates early: a byte of 40 gives 40 / 255 * 6.5 = 1.02, cut to 1. The weights
    // add up to 1, so the value stays within 0 to 1. With a byte of 20 and an old value of 0.30
    // the result is 0.51 * 0.42 + 0.30 * 0.58, about 0.39.
    smoothedMaskMotion_ = std::min(value * 6.5, 1.0) * 0.42 + smoothedMaskMotion_ * 0.58;
}

int PremiumReactiveSceneVisualizer::motionSamplesInFlight() const {
    return int(std::count_if(motionSlots_.begin(), motionSlots_.end(),
                             [](const MotionSlot& slot) { return slot.inFlight; }));
}

Image PremiumReactiveSceneVisualizer::blackStandIn(const Rect& extent) {
    // One opaque black texel stretched over the frame: black inside, transparent outside, as a
    // cropped black image, but read as a texture like a real mask.
    static const std::shared_ptr<Texture> texel = [] {
        std::shared_ptr<Texture> t = Texture::make(1, 1, TextureFormat::rgba8);
        if (t) {
            const std::uint8_t black[] = {0, 0, 0, 255};
            t->uploadRGBA8(black);
        }
        return t;
    }();
    // Without a texel, or for an extent that a scale cannot express, the cropped black image takes
    // over.
    if (!texel || extent.isEmpty() || extent.isInfinite()) {
        return StaticImages::black().cropped(extent);
    }
    // Scale first, then move: the other order would multiply the frame's origin by its size.
    return Image::fromTexture(texel).transformed(
        AffineTransform::scale(extent.width, extent.height)
            .then(AffineTransform::translation(extent.x, extent.y)));
}

ImageRenderer* PremiumReactiveSceneVisualizer::motionContext() {
    static ImageRenderer* const renderer = []() -> ImageRenderer* {
        GPUDevice* device = GLRenderContext::device();
        // Lives for the process, as the device does.
        return device ? new ImageRenderer(*device) : nullptr;
    }();
    return renderer;
}

}  // namespace lumetra
