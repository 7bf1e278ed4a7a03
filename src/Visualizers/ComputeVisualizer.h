#pragma once

#include "Platform/GPU/ComputeLibrary.h"
#include "Platform/GPU/RecordLayout.h"
#include "Platform/GPU/RenderPass.h"
#include "Platform/GPU/Texture.h"
#include "Platform/GPU/UniformBuffer.h"
#include "Platform/Image/Geometry.h"
#include "Styles/ShaderPrewarmable.h"
#include "Visualizers/Visualizer.h"

#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lumetra {

class CommandBuffer;
class GPUDevice;
class ImageRenderer;
class RenderPipeline;
class StorageBuffer;

// Base of the generative visualizers that run their own GPU compute (and raster) passes. A
// subclass gives its GLSL source and, each frame, encodes its passes into the frame's command
// buffer, drawing every pixel of the output texture; the base compiles the source once (on the
// warm-up thread when it gets there first), keeps the output texture at the frame's size,
// advances `deltaTime`, renders the person mask once per frame for all compute visualizers,
// labels the command buffer with the look's id (so the GPU error monitor sees it) and returns
// the output texture as the layer.
//
// Orientation: texel row 0 of the output, mask and upstream textures is the top of the
// picture. Images are flipped when rendered into them and the output is flipped back when
// wrapped, so a kernel never flips.
//
// Main thread, except prewarm() and performSetupIfNeeded(), which may run on the shader warm-up
// queue; `setupLock` makes setup run once between them.
class ComputeVisualizer : public Visualizer, public ShaderPrewarmable {
public:
    ComputeVisualizer(std::string id, std::string name, VisualizerBlend blend);

    std::string_view id() const final { return id_; }
    std::string_view name() const final { return name_; }
    VisualizerBlend blend() const final { return blend_; }

    // The GLSL 4.50 source of the visualizer's kernels, each a `void name()` function
    // (ComputeLibrary). Read once, at setup.
    virtual std::string metalSource() const = 0;
    // Takes the kernels from the library and builds the pipelines and buffers; false when
    // anything is missing (the subclass logs why). May run on the warm-up thread: framebuffers
    // and vertex arrays, which contexts do not share, are made at first use in tick instead.
    virtual bool setup(GPUDevice& device, const ComputeLibrary& library);
    // Encodes the frame's work into the command buffer, writing every pixel of target.
    virtual void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
                      GPUDevice& device);
    // Drops the simulation state textures, keeping the pipelines; the next frame starts afresh.
    virtual void releaseSubclassResources() {}

    // Compiles and sets up once, with the process device. Any thread with a shared context.
    void prewarm() override;
    // Whether the visualizer is ready; compiles and sets up on the first call. A failure is
    // final.
    bool performSetupIfNeeded(GPUDevice& device);
    std::optional<Image> render(const VisualizerFrame& frame) override;

    // Gives back the textures (disabled visualizer, memory pressure): output texture and the
    // frame's mask, then releaseSubclassResources. The compiled programs stay.
    void releaseResources();

    // The layer the subclass draws into and the extent (width, height) it was made for.
    std::shared_ptr<Texture> outputTexture;
    Size outputExtent;

    // Shared by every compute visualizer: the newest frame's person mask (R8), the extent it
    // was made for and its frame time (−1 for none). Main thread only.
    static std::shared_ptr<Texture> sharedMaskTexture;
    static Size sharedMaskExtent;
    static double sharedMaskFrameTime;
    // Drops the shared mask (no compute visualizer enabled).
    static void dropSharedMask();

    // The renderers (the design's image contexts) that draw the person mask and the upstream
    // picture into textures; one process-wide renderer serves both. Made on first use; none
    // without a GPU device. Main thread.
    static ImageRenderer* sharedMaskContext();
    static ImageRenderer* upstreamRenderContext();

    // Texture side for an extent side: max(1, trunc(v)).
    static int textureSide(double extentSide);
    // Side of a simulation at half the output resolution: half the texture side, 2 for a side
    // below 4.
    static int halfResolutionSide(double extentSide);

    // A count taken from a parameter where it is used: round(value) (halves away from zero),
    // at least 1 and at most highest; a value that is not a number counts as 1. A setter stores
    // any value, and a huge count would stall the frame.
    static int boundedCount(double value, int highest);

    // A 1 × 1 R8 texture holding 0: the person mask of a frame without one, for kernels that
    // always sample a mask. Made on first use. Main thread.
    static const std::shared_ptr<Texture>& blankMaskTexture();
    // The frame's mask texture, or the blank one.
    static const Texture& maskOrBlank(const std::shared_ptr<Texture>& mask) {
        return mask ? *mask : *blankMaskTexture();
    }

protected:
    // The frame's person mask as the shared texture, rendered by the first compute visualizer
    // of the frame and reused by the others; none when the frame has no mask.
    std::shared_ptr<Texture> renderMaskTexture(const std::optional<Image>& mask, const Rect& extent,
                                               GPUDevice& device, CommandBuffer& commandBuffer);
    // current when it has the extent's texture size, else a new RGBA16F texture stored there.
    static std::shared_ptr<Texture> ensureUpstreamTexture(const Rect& extent, GPUDevice& device,
                                                          std::shared_ptr<Texture>& current);
    // Renders the image's extent part into the texture, top row first.
    static void renderUpstream(const Image& image, const Rect& extent, Texture& texture,
                               CommandBuffer& commandBuffer);
    // The frame's camera picture in the caller's texture (made or kept at the frame's size);
    // false when there is no texture.
    static bool renderCamera(const VisualizerFrame& frame, GPUDevice& device,
                             CommandBuffer& commandBuffer, std::shared_ptr<Texture>& texture);
    // A raster pass description that clears the texture to transparent black.
    static RenderPassDescriptor clearingRenderPass(Texture& into);
    // Carries state into a texture of a new size: copied when the sizes match, scaled
    // bilinearly otherwise. False, doing nothing, without a source, with formats that differ
    // or an empty source.
    static bool resampleState(const Texture* from, Texture& to, CommandBuffer& commandBuffer);

    // Writes a host record into the buffer and binds it to the uniform block binding point: the
    // design's inline bytes of one pass. GL orders the write after the passes already issued.
    template <typename Record>
    static void bindRecord(UniformBuffer& buffer, const Record& record, unsigned int binding) {
        buffer.update(std::as_bytes(std::span(&record, 1)));
        buffer.bind(binding);
    }
    // A kernel of the library and what its setup logs when it is missing or does not build.
    struct KernelRecipe {
        std::string_view kernel;
        // Logged after the tag without the kernel; "missing kernel <kernel>" when empty.
        std::string_view missing = {};
        // Logged after the tag, before the compiler's error.
        std::string_view failure = "compute PSO failed: ";
        int localX = 16;
        int localY = 16;
    };
    // The host record of a uniform block: its fields and size.
    struct UniformRecord {
        std::span<const RecordField> fields;
        std::size_t size;
        std::string_view block = "Uniforms";
    };
    // The kernel's program, or none after logging "[tag] <missing>" or "[tag] <failure><error>".
    static std::unique_ptr<ShaderProgram> makeKernel(const ComputeLibrary& library,
                                                     std::string_view tag,
                                                     const KernelRecipe& recipe);
    // makeKernel, then the program's uniform block checked against the record (a difference
    // is logged "[tag] record layout differs: ...") and, when uniforms is given, a new buffer
    // for the record there. The program, or none after logging.
    static std::unique_ptr<ShaderProgram> makeUniformKernel(
        const ComputeLibrary& library, std::string_view tag, const KernelRecipe& recipe,
        const UniformRecord& record, std::unique_ptr<UniformBuffer>* uniforms);
    // A kernel of a setup with several, its record and where its program goes.
    struct UniformKernelSlot {
        KernelRecipe recipe;
        UniformRecord record;
        std::unique_ptr<ShaderProgram>* program;
    };
    // makeUniformKernel for each slot in order, without a buffer; false at the first failure.
    static bool makeUniformKernels(const ComputeLibrary& library, std::string_view tag,
                                   std::initializer_list<UniformKernelSlot> slots);
    // The raster program of a vertex and fragment pair, or none after logging "[tag] <missing>"
    // when either is missing or "[tag] render PSO failed: <error>".
    static std::unique_ptr<RenderPipeline> makeRenderPipeline(
        const ComputeLibrary& library, std::string_view vertex, std::string_view fragment,
        RenderBlend blend, std::string_view tag, std::string_view missing);
    // One frame of a swarm that paints into the output texture: the update kernel over the
    // records (buffer binding 0, the frame's mask or the blank one sampled on texture unit 0,
    // groups of 64 threads), the fade of the accumulator, then one quad (a strip of 4) per
    // record over what is there. The caller has bound its record of the frame.
    void paintSwarm(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
                    GPUDevice& device, const StorageBuffer& records, int count,
                    const ShaderProgram& update, const RenderPipeline& draw, bool& accumulatorReady,
                    const ShaderProgram* decay, UniformBuffer& decayRecord, float decayFactor);
    // The fade of an accumulator (an output texture that keeps the previous frames' light):
    // once ready, the decay kernel (its record, one float, at binding 0; the texture on image
    // unit 0) scales every texel; before that the texture is cleared and becomes ready. Without
    // a decay kernel the light never fades.
    static void fadeAccumulator(Texture& accumulator, bool& ready, const ShaderProgram* decay,
                                UniformBuffer& decayRecord, float factor);
    // The GLSL of that decay kernel under the name, for a source's compute stage. Additive
    // accumulators are limited to accumulatorLimit per channel, far above white: a pile-up
    // would otherwise pass the half-float limit, and an infinite pixel turns later source-over
    // composites into NaN.
    static std::string accumulatorDecaySource(std::string_view kernel, bool limited);
    static constexpr float accumulatorLimit = 1024;
    // checkRecordLayout for one record of the setup; a difference is logged as
    // "[tag] record layout differs: ..." and gives false.
    static bool recordLayoutMatches(std::string_view tag, const ShaderProgram& program,
                                    const RecordBlock& block, std::span<const RecordField> fields,
                                    std::size_t recordSize);

    // Seconds between this frame and the previous one, limited to 1/240 to 0.05; 1/60 until
    // the second frame.
    float deltaTime = 1.0f / 60.0f;
    // Frame time of the previous render; 0 before the first.
    double lastWallTime = 0;
    bool maskRenderedThisFrame = false;
    std::shared_ptr<Texture> maskTextureThisFrame;

private:
    std::string id_;
    std::string name_;
    VisualizerBlend blend_;
    std::mutex setupLock_;
    std::shared_ptr<const ComputeLibrary> library_;
    bool setupDone_ = false;
    bool setupFailed_ = false;
};

}  // namespace lumetra
