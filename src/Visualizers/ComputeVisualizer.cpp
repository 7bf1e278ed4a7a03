/*
 * Runs one frame of a compute visualizer: render() sizes the output texture, makes sure setup has
 * run, steps the clock, draws the person mask, calls the subclass's tick() and wraps the texture
 * as an image. Setup runs under a lock, since prewarm() may get there first on another thread, and
 * its outcome is kept. The mask sits in static members matched by frame time and extent, so
 * visualizers drawn in the same frame can share it. The remaining helpers build programs for
 * setup() or encode common passes for tick().
 */
#include "Visualizers/ComputeVisualizer.h"

#include "Platform/GPU/CommandQueue.h"
#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/RenderPipeline.h"
#include "Platform/GPU/StorageBuffer.h"
#include "Platform/GPU/TextureBlit.h"
#include "Platform/Image/ImageRenderer.h"
#include "Platform/Runtime/Log.h"
#include "Render/GLRenderContext.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace lumetra {

std::shared_ptr<Texture> ComputeVisualizer::sharedMaskTexture;
Size ComputeVisualizer::sharedMaskExtent;
double ComputeVisualizer::sharedMaskFrameTime = -1;

namespace {

// The extent's part of the image moved to the origin and turned upside down, so that rendering
// it into a texture puts the top row of the picture at texel row 0.
Image topRowFirst(const Image& image, const Rect& extent) {
    // For a picture 100 high, its top edge goes to y = 100 after the first shift, −100 after the
    // flip and 0 after the last shift, which is texel row 0.
    return image.cropped(extent).transformed(
        AffineTransform::translation(-extent.x, -extent.y)
            .then(AffineTransform::scale(1, -1))
            .then(AffineTransform::translation(0, extent.height)));
}

// Refuses only NaN and infinity; zero and negative sides pass and become 1 in textureSide().
bool usableExtent(const Rect& extent) {
    return std::isfinite(extent.x) && std::isfinite(extent.y) && std::isfinite(extent.width) &&
           std::isfinite(extent.height);
}

}  // namespace

ComputeVisualizer::ComputeVisualizer(std::string id, std::string name, VisualizerBlend blend)
    : id_(std::move(id)), name_(std::move(name)), blend_(blend) {}

bool ComputeVisualizer::setup(GPUDevice&, const ComputeLibrary&) {
    return true;
}

void ComputeVisualizer::tick(CommandBuffer&, Texture&, const VisualizerFrame&, GPUDevice&) {}

int ComputeVisualizer::textureSide(double extentSide) {
    double side = std::trunc(extentSide);
    // NaN fails both comparisons and gives 1, as do 0.7 and sides above 2^30, so the cast stays
    // within int. 1919.6 gives 1919.
    return side >= 1 && side <= double(1 << 30) ? int(side) : 1;
}

int ComputeVisualizer::halfResolutionSide(double extentSide) {
    int side = textureSide(extentSide);
    return side >= 4 ? side / 2 : 2;
}

int ComputeVisualizer::boundedCount(double value, int highest) {
    // Caught before the clamp, which would let NaN through to an int cast that is undefined for
    // it.
    if (std::isnan(value)) {
        return 1;
    }
    // A highest below 1 is raised to 1, since clamp needs its low bound not to exceed its high
    // one. With highest 10, 2.5 gives 3 and 400 gives 10.
    return int(std::clamp(std::round(value), 1.0, double(std::max(highest, 1))));
}

const std::shared_ptr<Texture>& ComputeVisualizer::blankMaskTexture() {
    static std::shared_ptr<Texture> blank;
    // Without a device, or when the texture cannot be made, the pointer stays null and the next
    // call tries again. maskOrBlank() dereferences the result, so a device has to exist by the
    // time it is used.
    if (!blank && GLRenderContext::device()) {
        blank = Texture::make(1, 1, TextureFormat::r8);
        if (blank) {
            RenderPass(clearingRenderPass(*blank)).end();
        }
    }
    return blank;
}

std::unique_ptr<ShaderProgram> ComputeVisualizer::makeKernel(const ComputeLibrary& library,
                                                             std::string_view tag,
                                                             const KernelRecipe& recipe) {
    // Looking the name up first lets a missing kernel be logged with its own message, apart from a
    // build error.
    if (!library.hasFunction(recipe.kernel)) {
        if (recipe.missing.empty()) {
            Log::render.error("[{}] missing kernel {}", tag, recipe.kernel);
        } else {
            Log::render.error("[{}] {}", tag, recipe.missing);
        }
        return nullptr;
    }
    auto program = library.makeComputePipeline(recipe.kernel, recipe.localX, recipe.localY);
    if (!program) {
        Log::render.error("[{}] {}{}", tag, recipe.failure, program.error().description());
        return nullptr;
    }
    return std::move(*program);
}

std::unique_ptr<ShaderProgram> ComputeVisualizer::makeUniformKernel(
    const ComputeLibrary& library, std::string_view tag, const KernelRecipe& recipe,
    const UniformRecord& record, std::unique_ptr<UniformBuffer>* uniforms) {
    auto program = makeKernel(library, tag, recipe);
    // bindRecord() copies the host record byte for byte, so a field at another offset would reach
    // the shader as a wrong value. A mismatch therefore fails setup, and the caller's buffer is
    // made only after the check has passed.
    if (!program || !recordLayoutMatches(tag, *program, {RecordBlock::Kind::uniform, record.block},
                                         record.fields, record.size)) {
        return nullptr;
    }
    if (uniforms) {
        *uniforms = std::make_unique<UniformBuffer>();
    }
    return program;
}

bool ComputeVisualizer::makeUniformKernels(const ComputeLibrary& library, std::string_view tag,
                                           std::initializer_list<UniformKernelSlot> slots) {
    // On a failure the slots before it keep their programs, the failing one holds null and the
    // later ones are left untouched.
    for (const UniformKernelSlot& slot : slots) {
        *slot.program = makeUniformKernel(library, tag, slot.recipe, slot.record, nullptr);
        if (!*slot.program) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<RenderPipeline> ComputeVisualizer::makeRenderPipeline(
    const ComputeLibrary& library, std::string_view vertex, std::string_view fragment,
    RenderBlend blend, std::string_view tag, std::string_view missing) {
    if (!library.hasFunction(vertex) || !library.hasFunction(fragment)) {
        Log::render.error("[{}] {}", tag, missing);
        return nullptr;
    }
    auto pipeline = library.makeRenderPipeline(vertex, fragment, blend);
    if (!pipeline) {
        Log::render.error("[{}] render PSO failed: {}", tag, pipeline.error().description());
        return nullptr;
    }
    return std::move(*pipeline);
}

void ComputeVisualizer::paintSwarm(CommandBuffer& commandBuffer, Texture& target,
                                   const VisualizerFrame& frame, GPUDevice& device,
                                   const StorageBuffer& records, int count,
                                   const ShaderProgram& update, const RenderPipeline& draw,
                                   bool& accumulatorReady, const ShaderProgram* decay,
                                   UniformBuffer& decayRecord, float decayFactor) {
    // Within a frame this returns the mask render() has already asked for, unless that attempt
    // failed.
    auto mask = renderMaskTexture(frame.personMask, frame.extent, device, commandBuffer);
    records.bind(0);
    bindSampledTexture(0, maskOrBlank(mask));
    // Rounds up to whole groups: 100 records take 2 groups, or 128 invocations, so the last group
    // runs past count unless count is a multiple of 64.
    dispatchComputeGroups(update, (count + 63) / 64);
    // The draw reads the records in its vertex stage.
    storageBarrier();
    // The fade comes before the draw so that this frame's quads land at full strength and only
    // older light is dimmed.
    fadeAccumulator(target, accumulatorReady, decay, decayRecord, decayFactor);
    RenderPass pass(RenderPassDescriptor{&target});
    pass.drawTriangleStrip(draw, 4, count);
    pass.end();
}

void ComputeVisualizer::fadeAccumulator(Texture& accumulator, bool& ready,
                                        const ShaderProgram* decay, UniformBuffer& decayRecord,
                                        float factor) {
    // The flag belongs to the caller and has to be false again whenever the texture is replaced,
    // or the decay would start from texels that were never written. The clearing frame skips the
    // decay, as there is no light to fade yet.
    if (!ready) {
        RenderPass(clearingRenderPass(accumulator)).end();
        ready = true;
        return;
    }
    if (decay) {
        // The factor applies once per frame, not per second: at 0.9 a texel of 1.0 is down to
        // about 0.35 after ten frames.
        bindRecord(decayRecord, factor, 0);
        bindImage(0, accumulator, ImageAccess::readWrite);
        dispatchCompute(*decay, accumulator.width(), accumulator.height());
    }
}

std::string ComputeVisualizer::accumulatorDecaySource(std::string_view kernel, bool limited) {
    // The limit is applied to the faded value, so one frame's additions may exceed it until the
    // next fade brings them back.
    std::string scaled = "imageLoad(accumulator, q) * decayU.decay";
    if (limited) {
        scaled = fmt::format("min({}, vec4({:.1f}))", scaled, accumulatorLimit);
    }
    // Doubled braces are fmt's escape for a single one. The rgba16f qualifier matches the format
    // render() gives the output texture, and the size test drops the invocations of edge groups
    // that fall outside the image.
    return fmt::format(R"(
layout(std140, binding = 0) uniform DecayU {{ float decay; }} decayU;
layout(rgba16f, binding = 0) uniform image2D accumulator;
void {}() {{
    ivec2 q = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(q, imageSize(accumulator)))) return;
    imageStore(accumulator, q, {});
}}
)",
                       kernel, scaled);
}

bool ComputeVisualizer::recordLayoutMatches(std::string_view tag, const ShaderProgram& program,
                                            const RecordBlock& block,
                                            std::span<const RecordField> fields,
                                            std::size_t recordSize) {
    auto checked = checkRecordLayout(program, block, fields, recordSize);
    if (!checked) {
        Log::render.error("[{}] record layout differs: {}", tag, checked.error());
        return false;
    }
    return true;
}

void ComputeVisualizer::prewarm() {
    // Without a device nothing is recorded as failed, so a later call can still do the setup.
    if (GPUDevice* device = GLRenderContext::device()) {
        performSetupIfNeeded(*device);
    }
}

bool ComputeVisualizer::performSetupIfNeeded(GPUDevice& device) {
    // Held through the whole compile, so a second thread waits for the result instead of compiling
    // again.
    std::lock_guard guard(setupLock_);
    if (setupDone_) {
        return true;
    }
    if (setupFailed_) {
        return false;
    }
    auto library = ComputeLibrary::compile(metalSource());
    if (!library) {
        Log::render.error("[{}] GLSL compute program compile failed: {}", id_,
                          library.error().description());
        setupFailed_ = true;
        return false;
    }
    library_ = std::move(*library);
    if (!setup(device, *library_)) {
        setupFailed_ = true;
        return false;
    }
    if (!device.context().isCurrent()) {
        // Made on the warm-up thread's context: complete before the main context uses them.
        device.finish();
    }
    // Set last, after finish(), so a thread that was waiting on the lock cannot see a ready
    // visualizer whose GPU objects are still being made.
    setupDone_ = true;
    return true;
}

std::optional<Image> ComputeVisualizer::render(const VisualizerFrame& frame) {
    {
        // The lock has its own scope because performSetupIfNeeded() below takes the same
        // non-recursive mutex. While the warm-up thread is compiling, a frame waits here. A failed
        // visualizer returns before any texture is made.
        std::lock_guard guard(setupLock_);
        if (setupFailed_) {
            return std::nullopt;
        }
    }
    GPUDevice* device = GLRenderContext::device();
    const Rect& extent = frame.extent;
    if (!device || !usableExtent(extent)) {
        return std::nullopt;
    }
    int w = textureSide(extent.width);
    int h = textureSide(extent.height);
    // Both sides through textureSide, so that a 0 × 0 frame keeps its 1 × 1 texture.
    if (!outputTexture || textureSide(outputExtent.width) != w ||
        textureSide(outputExtent.height) != h) {
        // A change within the same whole texel, 640.2 to 640.7, keeps the texture and what it
        // holds; any other size starts with a new one. If making it fails, the null pointer ends
        // this frame below and the next frame tries again.
        outputTexture = Texture::make(w, h, TextureFormat::rgba16f);
        outputExtent = {extent.width, extent.height};
    }
    if (!performSetupIfNeeded(*device) || !outputTexture) {
        return std::nullopt;
    }
    CommandBuffer& commandBuffer = device->commandQueue().makeCommandBuffer(id_);
    // The first frame keeps the 1/60 default. Later a two-second pause counts as 0.05 and a clock
    // that steps back as 1/240, so a simulation never gets a huge, zero or negative step.
    if (lastWallTime > 0) {
        deltaTime = float(std::clamp(frame.time - lastWallTime, 1.0 / 240.0, 0.05));
    }
    // Set before the mask is drawn, because renderMaskTexture() uses it as the current frame's
    // time. The two resets below must also come first, or the previous frame's mask would be
    // returned.
    lastWallTime = frame.time;
    maskRenderedThisFrame = false;
    maskTextureThisFrame.reset();
    renderMaskTexture(frame.personMask, extent, *device, commandBuffer);
    tick(commandBuffer, *outputTexture, frame, *device);
    // The queue reports the finished buffer to the GPU error monitor under its label, the id.
    commandBuffer.commit();
    // Back to bottom-up; a texture of trunc(w) × trunc(h) covers the extent up to its fraction.
    return Image::fromTexture(outputTexture)
        .transformed(AffineTransform::scale(1, -1).then(
            AffineTransform::translation(extent.x, extent.y + extent.height)))
        .cropped(extent);
}

// Setup state and the clock survive, so the next render() needs no compile, only new textures. The
// shared mask stays, as other visualizers may be using it; dropSharedMask() lets it go.
void ComputeVisualizer::releaseResources() {
    outputTexture.reset();
    outputExtent = {};
    maskRenderedThisFrame = false;
    maskTextureThisFrame.reset();
    releaseSubclassResources();
}

void ComputeVisualizer::dropSharedMask() {
    sharedMaskTexture.reset();
    sharedMaskExtent = {};
    sharedMaskFrameTime = -1;
}

ImageRenderer* ComputeVisualizer::sharedMaskContext() {
    return upstreamRenderContext();
}

ImageRenderer* ComputeVisualizer::upstreamRenderContext() {
    // The first call's result is kept for the process, null included, so the device has to exist
    // before anything asks for the renderer.
    static ImageRenderer* const renderer = []() -> ImageRenderer* {
        GPUDevice* device = GLRenderContext::device();
        // Lives for the process, as the device does.
        return device ? new ImageRenderer(*device) : nullptr;
    }();
    return renderer;
}

std::shared_ptr<Texture> ComputeVisualizer::renderMaskTexture(const std::optional<Image>& mask,
                                                              const Rect& extent, GPUDevice&,
                                                              CommandBuffer&) {
    if (maskRenderedThisFrame) {
        return maskTextureThisFrame;
    }
    // Remembers the outcome for this frame, null included, so repeated calls from tick() do no
    // further work.
    auto mark = [this](std::shared_ptr<Texture> texture) {
        maskRenderedThisFrame = true;
        maskTextureThisFrame = std::move(texture);
        return maskTextureThisFrame;
    };
    // Another visualizer may have drawn this frame's mask already. The 0.0001 s tolerance absorbs
    // rounding yet is far below the 0.0167 s between frames at 60 per second. The test comes
    // before the look at mask, so a match is used even when this call brings none.
    if (std::abs(sharedMaskFrameTime - lastWallTime) <= 0.0001 && sharedMaskTexture &&
        sharedMaskExtent == Size{extent.width, extent.height}) {
        return mark(sharedMaskTexture);
    }
    if (!mask) {
        return mark(nullptr);
    }
    ImageRenderer* renderer = sharedMaskContext();
    int w = textureSide(extent.width);
    int h = textureSide(extent.height);
    if (!renderer) {
        // Returns without mark(), so a later call in the same frame tries again.
        return nullptr;
    }
    // A texture of the right size is drawn over in place, so a pointer kept from an earlier frame
    // shows the new mask.
    if (!sharedMaskTexture || sharedMaskTexture->width() != w || sharedMaskTexture->height() != h) {
        sharedMaskTexture = Texture::make(w, h, TextureFormat::r8);
        sharedMaskExtent = {extent.width, extent.height};
        if (!sharedMaskTexture) {
            return nullptr;
        }
    }
    // The R8 target keeps the mask's red channel: 1 on the person, 0 elsewhere.
    renderer->render(topRowFirst(*mask, extent), *sharedMaskTexture, {0, 0, double(w), double(h)});
    // Stamped only once the mask is drawn, which is what lets the other visualizers take it.
    sharedMaskFrameTime = lastWallTime;
    return mark(sharedMaskTexture);
}

std::shared_ptr<Texture> ComputeVisualizer::ensureUpstreamTexture(
    const Rect& extent, GPUDevice&, std::shared_ptr<Texture>& current) {
    int w = textureSide(extent.width);
    int h = textureSide(extent.height);
    // A kept texture still holds its old picture until renderUpstream() draws over it. When a new
    // one cannot be made, current is left null.
    if (current && current->width() == w && current->height() == h) {
        return current;
    }
    current = Texture::make(w, h, TextureFormat::rgba16f);
    return current;
}

void ComputeVisualizer::renderUpstream(const Image& image, const Rect& extent, Texture& texture,
                                       CommandBuffer&) {
    // Without a renderer the texture keeps its contents.
    if (ImageRenderer* renderer = upstreamRenderContext()) {
        renderer->render(topRowFirst(image, extent), texture,
                         {0, 0, double(texture.width()), double(texture.height())});
    }
}

bool ComputeVisualizer::renderCamera(const VisualizerFrame& frame, GPUDevice& device,
                                     CommandBuffer& commandBuffer,
                                     std::shared_ptr<Texture>& texture) {
    if (!ensureUpstreamTexture(frame.extent, device, texture)) {
        return false;
    }
    renderUpstream(frame.upstream, frame.extent, *texture, commandBuffer);
    return true;
}

// The descriptor holds a plain pointer, so the texture has to outlive the pass. Callers that only
// want the clear end the pass at once, without a draw.
RenderPassDescriptor ComputeVisualizer::clearingRenderPass(Texture& into) {
    RenderPassDescriptor descriptor;
    descriptor.colorAttachment = &into;
    descriptor.loadAction = RenderPassDescriptor::LoadAction::clear;
    descriptor.clearColor = {0, 0, 0, 0};
    descriptor.storeAction = RenderPassDescriptor::StoreAction::store;
    return descriptor;
}

bool ComputeVisualizer::resampleState(const Texture* from, Texture& to, CommandBuffer&) {
    // The null test comes first, so a caller may pass its old state even when it has none yet.
    return from && blitTexture(*from, to);
}

}  // namespace lumetra
