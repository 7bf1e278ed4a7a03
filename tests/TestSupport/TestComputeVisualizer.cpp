/*
 * Counts frames per pixel on the GPU and paints the count, the person mask and the upstream
 * picture into separate colour channels. The shader text is put together from a shared head and
 * two kernels, and can be made faulty on purpose to exercise the failure paths. Setup builds both
 * pipelines and checks the uniform record; until it has succeeded, a tick draws nothing. Each full
 * tick prepares the inputs, adds one to the counter texture and then presents it. Releasing the
 * resources drops the counter, so counting starts again.
 */
#include "TestSupport/TestComputeVisualizer.h"

#include "Platform/GPU/RecordLayout.h"
#include "Platform/GPU/RenderPass.h"
#include "Platform/Runtime/Log.h"

#include <pthread.h>

#include <cstddef>
#include <span>

namespace lumetra::testing {

namespace {

// The binding numbers here must match those used in tick; images and samplers are numbered
// separately, so both have a 0 and a 1. Dispatches run in whole workgroups, so outside() turns
// away invocations past the right and bottom edges.
constexpr const char* head = R"(
layout(std140, binding = 0) uniform Uniforms {
    float width;
    float height;
    float time;
    float hasMask;
    float hasUpstream;
    float _pad0;
    float _pad1;
    float _pad2;
} u;
layout(rgba16f, binding = 0) writeonly uniform image2D target;
layout(r16f, binding = 1) uniform image2D state;
layout(binding = 0) uniform sampler2D personMask;
layout(binding = 1) uniform sampler2D upstream;

bool outside(ivec2 p) { return p.x >= int(u.width) || p.y >= int(u.height); }
)";

// Each invocation touches only its own pixel, so none depends on another's order. A 16-bit float
// counts exactly up to 2048, where adding 1 no longer changes it.
constexpr const char* accumulateKernel = R"(
void testAccumulate() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (outside(p)) return;
    imageStore(state, p, vec4(imageLoad(state, p).r + 1.0));
}
)";

// Inputs are fetched by texel, not by scaled coordinates, so mask and upstream line up with the
// target pixel for pixel. After 51 frames red is 51 / 255 = 0.2, except on row 0.
constexpr const char* presentKernel = R"(
void testPresent() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (outside(p)) return;
    float count = imageLoad(state, p).r;
    float mask = u.hasMask > 0.5 ? texelFetch(personMask, p, 0).r : 0.0;
    float camera = u.hasUpstream > 0.5 ? texelFetch(upstream, p, 0).r : 0.0;
    imageStore(target, p, vec4(p.y == 0 ? 1.0 : count / 255.0, mask, camera, 1.0));
}
)";

// Linux thread names take at most 16 bytes with the terminator, so the buffer is large enough.
std::string currentThreadName() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

}  // namespace

TestComputeVisualizer::TestComputeVisualizer(std::string id, Source source, bool readsUpstream)
    : ComputeVisualizer(std::move(id), "Test Compute", VisualizerBlend::sourceOver),
      source_(source),
      readsUpstream_(readsUpstream) {}

// The broken variant fails on its syntax, while the missing one is valid text that lacks
// testPresent and is turned down by the lookup in setup.
std::string TestComputeVisualizer::metalSource() const {
    std::string source = head;
    source += accumulateKernel;
    switch (source_) {
        case Source::good:
            source += presentKernel;
            break;
        case Source::brokenSyntax:
            source += "void testPresent() { this is not GLSL }\n";
            break;
        case Source::missingKernel:
            break;
    }
    return source;
}

// Attempts are counted before anything can fail, so failed ones count too. The pipelines are
// stored only after every check has passed.
bool TestComputeVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    ++setupCount_;
    setupThread_ = currentThreadName();
    for (const char* kernel : {"testAccumulate", "testPresent"}) {
        if (!library.hasFunction(kernel)) {
            Log::render.error("[TestCompute] missing kernel {}", kernel);
            return false;
        }
    }
    auto accumulate = library.makeComputePipeline("testAccumulate");
    auto present = library.makeComputePipeline("testPresent");
    if (!accumulate || !present) {
        Log::render.error("[TestCompute] PSO creation failed: {}",
                          (accumulate ? present.error() : accumulate.error()).description());
        return false;
    }
    // A new uniform has to be added to this list, the struct, the shader block and the initializer
    // in tick.
    const RecordField fields[] = {
        LUMETRA_RECORD_FIELD(Uniforms, width),       LUMETRA_RECORD_FIELD(Uniforms, height),
        LUMETRA_RECORD_FIELD(Uniforms, time),        LUMETRA_RECORD_FIELD(Uniforms, hasMask),
        LUMETRA_RECORD_FIELD(Uniforms, hasUpstream), LUMETRA_RECORD_FIELD(Uniforms, _pad0),
        LUMETRA_RECORD_FIELD(Uniforms, _pad1),       LUMETRA_RECORD_FIELD(Uniforms, _pad2),
    };
    auto layout = checkRecordLayout(**present, {RecordBlock::Kind::uniform, "Uniforms"}, fields,
                                    sizeof(Uniforms));
    if (!layout) {
        Log::render.error("[TestCompute] record layout differs: {}", layout.error());
        return false;
    }
    accumulate_ = std::move(*accumulate);
    present_ = std::move(*present);
    uniforms_ = std::make_unique<UniformBuffer>();
    return true;
}

// The delta time is recorded even when nothing can be drawn.
void TestComputeVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                                 const VisualizerFrame& frame, GPUDevice& device) {
    lastDeltaTime_ = deltaTime;
    if (!accumulate_ || !present_) {
        return;
    }
    Size extent{frame.extent.width, frame.extent.height};
    // A new extent restarts the count. If the texture cannot be made, state_ stays null and the
    // next tick tries again.
    if (!state_ || extent != lastExtent_) {
        state_ = Texture::make(target.width(), target.height(), TextureFormat::r16f);
        lastExtent_ = extent;
        needsClear_ = true;
        if (!state_) {
            return;
        }
    }
    // New texture storage has undefined content, so it is cleared before the first increment reads
    // it.
    if (needsClear_) {
        RenderPass(clearingRenderPass(*state_)).end();
        needsClear_ = false;
    }
    lastMask_ = renderMaskTexture(frame.personMask, frame.extent, device, commandBuffer);
    if (readsUpstream_ && ensureUpstreamTexture(frame.extent, device, upstream_)) {
        renderUpstream(frame.upstream, frame.extent, *upstream_, commandBuffer);
    }
    // Filled by position, so the order must follow the struct's declaration.
    Uniforms u{float(target.width()),
               float(target.height()),
               float(frame.time),
               lastMask_ ? 1.0f : 0.0f,
               readsUpstream_ && upstream_ ? 1.0f : 0.0f,
               0,
               0,
               0};
    uniforms_->update(std::as_bytes(std::span(&u, 1)));
    uniforms_->bind(0);
    if (lastMask_) {
        bindSampledTexture(0, *lastMask_);
    }
    if (readsUpstream_ && upstream_) {
        bindSampledTexture(1, *upstream_);
    }
    bindImage(1, *state_, ImageAccess::readWrite);
    // Accumulating comes first, so the first frame after a clear already shows a count of 1.
    dispatchCompute(*accumulate_, target.width(), target.height());
    bindImage(0, target, ImageAccess::writeOnly);
    dispatchCompute(*present_, target.width(), target.height());
}

// The pipelines and the uniform buffer are kept, so the next tick can rebuild the textures without
// another setup.
void TestComputeVisualizer::releaseSubclassResources() {
    state_.reset();
    upstream_.reset();
    lastExtent_ = {};
    needsClear_ = true;
}

}  // namespace lumetra::testing
