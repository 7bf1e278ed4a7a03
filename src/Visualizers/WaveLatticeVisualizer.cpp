/*
 * Simulates a wave surface on a grid of GPU cells and draws its height as colour. Each tick() runs
 * zero or more wave steps, then adds energy from the beat and the person mask, and finally renders
 * the grid into the target. Two textures swap roles after each step, and latticeA holds the newest
 * state whenever a step loop has ended. setup() must have built the pipelines and the uniform
 * buffer first. The grid is made and cleared inside tick(), whenever the picture size changes or
 * the textures are gone.
 */
#include "Visualizers/WaveLatticeVisualizer.h"

#include "Platform/GPU/CommandBuffer.h"
#include "Platform/Runtime/Log.h"
#include "Styles/TunableParameterList.h"
#include "Visualizers/SimulationClamp.h"

#include <cmath>

namespace lumetra {

namespace {

constexpr std::string_view tag = "WaveLattice";

// Each cell keeps its height in r and the height one step earlier in g; their difference acts as
// its velocity. A cell resting at 1 among neighbours at 0, with cSquared 0.4 and damping 0.001,
// goes to 2 - 1 + 0.4 * (-4 - 0.001), about -0.6. Neighbour reads are clamped to the grid, so a
// border cell sees its own height outside and waves reflect there. Injection raises r but not g,
// so it also gives the cell a push. On drawing, height 0 gives the rest colour, and tanh bends
// large heights towards the crest or trough colour.
constexpr const char* source = R"(
// @SIM_CLAMP@
layout(std140, binding = 0) uniform WaveStepUniforms {
    ivec2 latticeSize; float cSquared; float damping;
} stepU;
layout(std140, binding = 0) uniform WaveInjectUniforms {
    ivec2 latticeSize; vec2 beatCenter;
    float beatAmount; float beatRadius; float maskAmount; float maskInfluence;
    int clearFlag; int _pad;
} injectU;
layout(std140, binding = 0) uniform WavePresentUniforms {
    vec4 colorPos; vec4 colorNeg; vec4 colorZero;
    float brightness; float _pad0; float _pad1; float _pad2; vec4 _pad3;
} presentU;

#ifdef LUMETRA_COMPUTE
layout(rg16f, binding = 0) uniform image2D lattice0;
layout(rg16f, binding = 1) uniform image2D lattice1;
layout(binding = 1) uniform sampler2D maskSampler;

float waveAt(ivec2 p) {
    return imageLoad(lattice0, clamp(p, ivec2(0), stepU.latticeSize - 1)).r;
}

void waveStep() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= stepU.latticeSize.x || p.y >= stepU.latticeSize.y) return;
    vec2 cell = imageLoad(lattice0, p).rg;
    float c = cell.r;
    float prev = cell.g;
    float lap = waveAt(p + ivec2(-1, 0)) + waveAt(p + ivec2(1, 0)) + waveAt(p + ivec2(0, -1)) +
                waveAt(p + ivec2(0, 1)) - 4.0 * c;
    float next = 2.0 * c - prev + stepU.cSquared * (lap - stepU.damping * c);
    imageStore(lattice1, p, vec4(simSanitize1(next, -8.0, 8.0), c, 0.0, 0.0));
}

void waveInject() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= injectU.latticeSize.x || p.y >= injectU.latticeSize.y) return;
    if (injectU.clearFlag != 0) {
        imageStore(lattice0, p, vec4(0.0));
        return;
    }
    vec2 cell = imageLoad(lattice0, p).rg;
    float add = 0.0;
    if (injectU.beatAmount > 0.0001) {
        vec2 d = vec2(p) - injectU.beatCenter;
        float sigma = max(injectU.beatRadius, 1.0);
        add += injectU.beatAmount * exp(-dot(d, d) / (2.0 * sigma * sigma));
    }
    if (injectU.maskInfluence > 0.0001 && injectU.maskAmount > 0.0001 &&
        textureSize(maskSampler, 0).x > 0) {
        float m = texture(maskSampler, (vec2(p) + 0.5) / vec2(injectU.latticeSize)).r;
        float gated = max(m - 0.15, 0.0) / 0.85;
        add += gated * injectU.maskAmount * injectU.maskInfluence;
    }
    imageStore(lattice0, p, vec4(simSanitize1(cell.r + add, -8.0, 8.0),
                                 simSanitize1(cell.g, -8.0, 8.0), 0.0, 0.0));
}
#endif

#ifdef LUMETRA_VERTEX
LUMETRA_VARYING vec2 uv;
void wavePresentVertex() {
    vec2 corner = vec2(float(gl_VertexID & 1) * 2.0 - 1.0, float(gl_VertexID >> 1) * 2.0 - 1.0);
    gl_Position = vec4(corner, 0.0, 1.0);
    // NDC y = -1 is texel row 0, the lattice's top row.
    uv = (corner + 1.0) * 0.5;
}
#endif

#ifdef LUMETRA_FRAGMENT
LUMETRA_VARYING vec2 uv;
layout(binding = 0) uniform sampler2D lattice;
layout(location = 0) out vec4 fragColor;
void wavePresentFragment() {
    float a = texture(lattice, uv).r;
    vec2 px = 1.0 / vec2(textureSize(lattice, 0));
    float ax = texture(lattice, uv + vec2(px.x, 0.0)).r - texture(lattice, uv - vec2(px.x, 0.0)).r;
    float ay = texture(lattice, uv + vec2(0.0, px.y)).r - texture(lattice, uv - vec2(0.0, px.y)).r;
    float g = length(vec2(ax, ay));
    float t = clamp(0.5 + 0.5 * tanh(a * 1.4), 0.0, 1.0);
    vec3 color = t < 0.5 ? mix(presentU.colorNeg.rgb, presentU.colorZero.rgb, 2.0 * t)
                         : mix(presentU.colorZero.rgb, presentU.colorPos.rgb, 2.0 * (t - 0.5));
    float shimmer = clamp(g * 4.0, 0.0, 1.5);
    color += shimmer * 0.35;
    color *= presentU.brightness;
    float alpha = clamp(max(color.r, max(color.g, color.b)), 0.0, 1.0);
    fragColor = vec4(color, alpha);
}
#endif
)";

}  // namespace

WaveLatticeVisualizer::WaveLatticeVisualizer()
    : ComputeVisualizer("viz-wave-lattice", "Wave Lattice", VisualizerBlend::additive) {}

// The top of Wave Speed matters: tick() passes it as cSquared without squaring it, and this
// four-neighbour scheme becomes unstable above about 0.5. The upper end of Sub-Steps equals the
// limit given to boundedCount() in tick().
std::vector<TunableParameter> WaveLatticeVisualizer::parameters() {
    return TunableParameterList()
        .value("waveSpeed", "Wave Speed", {0.05, 0.49}, 0.4, "%.2f", waveSpeed)
        .value("damping", "Damping", {0, 0.05}, 0.001, "%.4f", damping)
        .value("maskInjectAmount", "Mask Inject", {0, 2}, 0.3, "%.2f", maskInjectAmount)
        .value("beatInjectAmount", "Beat Inject", {0, 3}, 0.6, "%.2f", beatInjectAmount)
        .units(beatInjectRadiusValue, "beatInjectRadius", "Beat Radius", {4, 400}, "%.0f")
        .value("subSteps", "Sub-Steps", {1, 6}, 2, "%.0f", subSteps)
        .value("brightness", "Brightness", {0, 4}, 1.5, "%.2f", brightness)
        .value("maskInfluence", "Mask Influence", {0, 3}, 1.0, "%.2f", maskInfluence)
        .value("colorPosR", "Crest R", {0, 1}, 1.0, "%.2f", colorPosR)
        .value("colorPosG", "Crest G", {0, 1}, 0.85, "%.2f", colorPosG)
        .value("colorPosB", "Crest B", {0, 1}, 0.3, "%.2f", colorPosB)
        .value("colorNegR", "Trough R", {0, 1}, 0.1, "%.2f", colorNegR)
        .value("colorNegG", "Trough G", {0, 1}, 0.3, "%.2f", colorNegG)
        .value("colorNegB", "Trough B", {0, 1}, 0.95, "%.2f", colorNegB)
        .value("colorZeroR", "Rest R", {0, 1}, 0.05, "%.2f", colorZeroR)
        .value("colorZeroG", "Rest G", {0, 1}, 0.05, "%.2f", colorZeroG)
        .value("colorZeroB", "Rest B", {0, 1}, 0.08, "%.2f", colorZeroB)
        .take();
}

// The shader multiplies the two amounts, so when either is near zero the mask adds next to nothing
// and isn't worth asking for.
bool WaveLatticeVisualizer::usesPersonMask() const {
    return maskInjectAmount > 0.001 && maskInfluence > 0.001;
}

// The shader text calls simSanitize1 without defining it; the expansion of the marker line at its
// top has to supply it.
std::string WaveLatticeVisualizer::metalSource() const {
    return SimulationClamp::expanded(source);
}

// Builds the three pipelines in a chain, each only if the one before it exists, so a null
// presentPipeline stands for a failure anywhere in the chain. The field tables describe the C++
// records for comparison with the shader's uniform blocks; a field added to a block must be added
// to the record and its table too.
bool WaveLatticeVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    const RecordField step[] = {LUMETRA_RECORD_FIELD(WaveStepUniforms, latticeSize),
                                LUMETRA_RECORD_FIELD(WaveStepUniforms, cSquared),
                                LUMETRA_RECORD_FIELD(WaveStepUniforms, damping)};
    const RecordField inject[] = {LUMETRA_RECORD_FIELD(WaveInjectUniforms, latticeSize),
                                  LUMETRA_RECORD_FIELD(WaveInjectUniforms, beatCenter),
                                  LUMETRA_RECORD_FIELD(WaveInjectUniforms, beatAmount),
                                  LUMETRA_RECORD_FIELD(WaveInjectUniforms, beatRadius),
                                  LUMETRA_RECORD_FIELD(WaveInjectUniforms, maskAmount),
                                  LUMETRA_RECORD_FIELD(WaveInjectUniforms, maskInfluence),
                                  LUMETRA_RECORD_FIELD(WaveInjectUniforms, clearFlag),
                                  LUMETRA_RECORD_FIELD(WaveInjectUniforms, _pad)};
    // In std140 brightness sits at byte 48 and the following vec4 must start on a multiple of 16,
    // at 64, so the three single pads fill bytes 52 to 63.
    const RecordField present_[] = {LUMETRA_RECORD_FIELD(WavePresentUniforms, colorPos),
                                    LUMETRA_RECORD_FIELD(WavePresentUniforms, colorNeg),
                                    LUMETRA_RECORD_FIELD(WavePresentUniforms, colorZero),
                                    LUMETRA_RECORD_FIELD(WavePresentUniforms, brightness),
                                    LUMETRA_RECORD_FIELD(WavePresentUniforms, _pad0),
                                    LUMETRA_RECORD_FIELD(WavePresentUniforms, _pad1),
                                    LUMETRA_RECORD_FIELD(WavePresentUniforms, _pad2),
                                    LUMETRA_RECORD_FIELD(WavePresentUniforms, _pad3)};
    stepPipeline = makeUniformKernel(library, tag, {.kernel = "waveStep"},
                                     {step, sizeof(WaveStepUniforms), "WaveStepUniforms"}, nullptr);
    injectPipeline =
        stepPipeline
            ? makeUniformKernel(library, tag, {.kernel = "waveInject"},
                                {inject, sizeof(WaveInjectUniforms), "WaveInjectUniforms"}, nullptr)
            : nullptr;
    presentPipeline =
        injectPipeline
            ? makeRenderPipeline(library, "wavePresentVertex", "wavePresentFragment",
                                 RenderBlend::off, tag, "missing present vertex/fragment shader")
            : nullptr;
    if (!presentPipeline) {
        return false;
    }
    // makeRenderPipeline() gets no field table, unlike the two kernels above, so the layout of
    // this block is compared separately.
    if (!recordLayoutMatches(tag, presentPipeline->program(),
                             {RecordBlock::Kind::uniform, "WavePresentUniforms"}, present_,
                             sizeof(WavePresentUniforms))) {
        return false;
    }
    // One buffer serves the three records.
    uniforms = std::make_unique<UniformBuffer>();
    return true;
}

void WaveLatticeVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                                 const VisualizerFrame& frame, GPUDevice& device) {
    if (!stepPipeline || !injectPipeline || !presentPipeline) {
        return;
    }
    Size extent{frame.extent.width, frame.extent.height};
    // A new picture size throws the running waves away and starts from a flat surface. Testing the
    // textures as well means that a failed allocation is tried again on the next frame.
    if (extent != lastExtent || !latticeA || !latticeB) {
        lastExtent = extent;
        latticeSize = {halfResolutionSide(extent.width), halfResolutionSide(extent.height)};
        latticeA = Texture::make(latticeSize.x, latticeSize.y, TextureFormat::rg16f);
        latticeB = Texture::make(latticeSize.x, latticeSize.y, TextureFormat::rg16f);
        latticeCleared = false;
    }
    if (!latticeA || !latticeB) {
        return;
    }
    // Starts out as a clear request, with clearFlag 1 and all amounts 0. The shader then writes
    // zeros and returns before it reads anything else, so no mask has to be bound. The same record
    // is refilled for the real injection below.
    WaveInjectUniforms inject{latticeSize, {}, 0, 0, 0, 0, 1, 0};
    if (!latticeCleared) {
        bindRecord(*uniforms, inject, 0);
        // A new texture has no defined contents, so both are zeroed before a step can read them.
        for (Texture* lattice : {latticeA.get(), latticeB.get()}) {
            bindImage(0, *lattice, ImageAccess::readWrite);
            dispatchCompute(*injectPipeline, latticeSize.x, latticeSize.y);
        }
        latticeCleared = true;
    }

    int ticks = tickAccumulator.advance(frame.dt);
    simulationTicksRun += ticks;
    // Time passes in whole ticks, so a short frame may give 0 steps and leave the waves where they
    // are; 3 ticks with 2 sub-steps give 6.
    int steps = ticks * boundedCount(subSteps, 6);
    if (steps > 0) {
        bindRecord(*uniforms, WaveStepUniforms{latticeSize, float(waveSpeed), float(damping)}, 0);
        for (int i = 0; i < steps; ++i) {
            // A step reads its neighbours' old heights, so it can't write into the texture it
            // reads from. The swap makes the fresh result latticeA, which the next step, the
            // injection and the drawing all rely on, for odd and even step counts alike.
            bindImage(0, *latticeA, ImageAccess::readOnly);
            bindImage(1, *latticeB, ImageAccess::writeOnly);
            dispatchCompute(*stepPipeline, latticeSize.x, latticeSize.y);
            std::swap(latticeA, latticeB);
        }
    }

    auto mask = renderMaskTexture(frame.personMask, frame.extent, device, commandBuffer);
    // The injected amount per second stays the same at any frame rate.
    double f = std::isfinite(frame.dt) ? (frame.dt <= 0 ? 0 : std::min(frame.dt, 0.25) * 60) : 1;
    double pixels = beatInjectRadiusValue.pixels(frame.unitScale());
    inject.beatCenter = {float(latticeSize.x) * 0.5f, float(latticeSize.y) * 0.5f};
    // The factor f is 1 for a frame of 1/60 s, 2 for 1/30 s and at most 15, reached at 0.25 s; a
    // dt of zero or less adds nothing, and a non-finite one counts as 1. At 1/30 s, full pulse and
    // Beat Inject 0.6, the centre cell gains 1.2.
    inject.beatAmount = float(f * beatInjectAmount * frame.beatPulse());
    // Picture pixels become cells of the half-resolution grid, so 80 pixels are 40 cells. The
    // shader uses this as the sigma of a Gaussian, not as a hard edge: at that distance about 61 %
    // of the amount is left.
    inject.beatRadius = float(std::max(pixels * 0.5, 1.0));
    inject.maskAmount = float(f * maskInjectAmount);
    inject.maskInfluence = float(maskInfluence);
    // Must go back to 0, or this pass would wipe the waves instead of adding to them.
    inject.clearFlag = 0;
    bindRecord(*uniforms, inject, 0);
    // One texture is enough here because each invocation reads and writes only its own cell. The
    // pass comes after the steps, so new energy shows in this frame and begins to spread with the
    // next step.
    bindImage(0, *latticeA, ImageAccess::readWrite);
    bindSampledTexture(1, maskOrBlank(mask));
    dispatchCompute(*injectPipeline, latticeSize.x, latticeSize.y);

    WavePresentUniforms present{{float(colorPosR), float(colorPosG), float(colorPosB), 0},
                                {float(colorNegR), float(colorNegG), float(colorNegB), 0},
                                {float(colorZeroR), float(colorZeroG), float(colorZeroB), 0},
                                float(brightness),
                                0,
                                0,
                                0,
                                {}};
    // Reuses the buffer that held the inject record, so it has to come after that dispatch.
    bindRecord(*uniforms, present, 0);
    bindSampledTexture(0, *latticeA);
    RenderPass pass(clearingRenderPass(target));
    // No vertex data is needed: the vertex shader derives the corners from gl_VertexID, from (-1,
    // -1) for 0 to (1, 1) for 3, which covers the whole target.
    pass.drawTriangleStrip(*presentPipeline, 4);
    pass.end();
}

// Clearing the flag and the remembered size along with the textures makes the next tick() build
// and zero a new grid. The pipelines and the uniform buffer aren't touched here.
void WaveLatticeVisualizer::releaseSubclassResources() {
    latticeA.reset();
    latticeB.reset();
    latticeCleared = false;
    lastExtent = {};
}

}  // namespace lumetra
