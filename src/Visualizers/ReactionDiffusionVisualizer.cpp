/*
 * Runs a two-chemical grid simulation on the GPU and paints it into the target. A tick rebuilds
 * the grid when the frame extent changes, initialises it if no earlier state could be carried
 * over, runs the steps that are due, on some frames stipples B from the person mask, and colours
 * the newest state. The four kernels share one uniform buffer and two state textures;
 * pingPongIndex tells which texture is current, and the seeding and colouring passes find it
 * through currentState(). setup must have built all four pipelines before tick does any work.
 */
#include "Visualizers/ReactionDiffusionVisualizer.h"

#include "Platform/GPU/CommandBuffer.h"
#include "Platform/Runtime/Log.h"
#include "Styles/TunableParameterList.h"
#include "Visualizers/SimulationClamp.h"

#include <array>
#include <cmath>

namespace lumetra {

namespace {

constexpr std::string_view tag = "ReactionDiffusion";

// Texture n of a kernel is image unit n when read or written texel by texel, texture unit n
// when sampled.
constexpr const char* source = R"(
// @SIM_CLAMP@
layout(std140, binding = 0) uniform StepU {
    float feed; float kill; float diffA; float diffB; float dt;
    uint simW; uint simH; uint _pad;
} stepU;
layout(std140, binding = 0) uniform InitU { uint simW; uint simH; } initU;
layout(std140, binding = 0) uniform SeedU {
    float seedRate; float t;
    uint simW; uint simH; uint maskW; uint maskH; uint _pad0; uint _pad1;
} seedU;
layout(std140, binding = 0) uniform RenderU {
    float colorLoR; float colorLoG; float colorLoB; float _pad0;
    float colorMidR; float colorMidG; float colorMidB; float _pad1;
    float colorHiR; float colorHiG; float colorHiB; float _pad2;
    uint outW; uint outH; uint _pad3; uint _pad4;
} renderU;

layout(rg16f, binding = 0) uniform image2D state0;
layout(rg16f, binding = 1) uniform image2D state1;
layout(rgba16f, binding = 1) writeonly uniform image2D outputTexture;
layout(binding = 0) uniform sampler2D stateSampler;
layout(binding = 1) uniform sampler2D maskSampler;

float rdHash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

void rdInit() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= int(initU.simW) || p.y >= int(initU.simH)) return;
    vec2 c = vec2(float(initU.simW), float(initU.simH)) * 0.5;
    float r = distance(vec2(p), c);
    float radius = max(8.0, min(float(initU.simW), float(initU.simH)) * 0.04);
    float b0 = r < radius ? 1.0 : 0.0;
    float n = rdHash(vec2(p)) * 0.04;
    vec4 v = vec4(1.0, b0 + n, 0.0, 0.0);
    imageStore(state0, p, v);
    imageStore(state1, p, v);
}

// Neighbours are at most one cell out. GLSL leaves % of a negative number undefined (llvmpipe
// takes it as unsigned), so the wrap adds the size first.
vec2 rdAt(ivec2 p, ivec2 size) {
    p = (p + size) % size;
    return imageLoad(state0, p).rg;
}

void rdStep() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = ivec2(int(stepU.simW), int(stepU.simH));
    if (p.x >= size.x || p.y >= size.y) return;
    vec2 c = rdAt(p, size);
    vec2 n = rdAt(p + ivec2(0, -1), size);
    vec2 s = rdAt(p + ivec2(0, 1), size);
    vec2 e = rdAt(p + ivec2(1, 0), size);
    vec2 w = rdAt(p + ivec2(-1, 0), size);
    vec2 ne = rdAt(p + ivec2(1, -1), size);
    vec2 nw = rdAt(p + ivec2(-1, -1), size);
    vec2 se = rdAt(p + ivec2(1, 1), size);
    vec2 sw = rdAt(p + ivec2(-1, 1), size);
    vec2 lap = -c + 0.2 * (n + s + e + w) + 0.05 * (ne + nw + se + sw);
    float a = c.x;
    float b = c.y;
    float reaction = a * b * b;
    float a2 = a + stepU.dt * (stepU.diffA * lap.x - reaction + stepU.feed * (1.0 - a));
    float b2 = b + stepU.dt * (stepU.diffB * lap.y + reaction - (stepU.kill + stepU.feed) * b);
    imageStore(state1, p, vec4(simSanitize1(a2, 0.0, 1.0), simSanitize1(b2, 0.0, 1.0), 0.0, 0.0));
}

void rdSeed() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= int(seedU.simW) || p.y >= int(seedU.simH)) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(float(seedU.simW), float(seedU.simH));
    float m = texture(maskSampler, uv).r;
    if (m <= 0.5) return;
    float h = rdHash(vec2(p) + vec2(seedU.t * 7.31, seedU.t * 3.17));
    if (h >= seedU.seedRate) return;
    vec2 c = imageLoad(state0, p).rg;
    imageStore(state0, p, vec4(max(c.x, 0.5), 1.0, 0.0, 0.0));
}

void rdRender() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= int(renderU.outW) || p.y >= int(renderU.outH)) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(float(renderU.outW), float(renderU.outH));
    float b = texture(stateSampler, uv).g;
    float v = clamp(b * 2.4, 0.0, 1.0);
    vec3 lo = vec3(renderU.colorLoR, renderU.colorLoG, renderU.colorLoB);
    vec3 mid = vec3(renderU.colorMidR, renderU.colorMidG, renderU.colorMidB);
    vec3 hi = vec3(renderU.colorHiR, renderU.colorHiG, renderU.colorHiB);
    vec3 color = v < 0.5 ? mix(lo, mid, v * 2.0) : mix(mid, hi, (v - 0.5) * 2.0);
    float a = clamp(b * 3.0, 0.0, 1.0);
    imageStore(outputTexture, p, vec4(color * a, a));
}
)";

}  // namespace

ReactionDiffusionVisualizer::ReactionDiffusionVisualizer()
    : ComputeVisualizer("viz-reaction-diffusion", "Reaction Diffusion",
                        VisualizerBlend::sourceOver) {}

// The defaults here repeat the member initialisers in the header, so a changed default belongs in
// both places. The upper end of subSteps is likewise repeated as the bound in tick. In the colour
// names A is the high stop, C the middle one and B the low one.
std::vector<TunableParameter> ReactionDiffusionVisualizer::parameters() {
    return TunableParameterList()
        .value("feed", "Feed Rate", {0.01, 0.1}, 0.055, "%.3f", feed)
        .value("kill", "Kill Rate", {0.03, 0.075}, 0.062, "%.3f", kill)
        .value("diffA", "Diffuse A", {0.4, 1.4}, 1.0, "%.2f", diffA)
        .value("diffB", "Diffuse B", {0.2, 0.9}, 0.5, "%.2f", diffB)
        .value("dt", "Step", {0.4, 1.4}, 1.0, "%.2f", dt)
        .value("subSteps", "Sub-steps", {1, 20}, 8, "%.0f", subSteps)
        .value("maskSeedRate", "Seed Rate", {0, 1}, 0.4, "%.2f", maskSeedRate)
        .value("maskInfluence", "Mask Influence", {0, 1}, 1.0, "%.2f", maskInfluence)
        .value("beatBoost", "Beat Boost", {0, 2}, 0.6, "%.2f", beatBoost)
        .value("colorAR", "Hi R", {0, 1}, 0.95, "%.2f", colorAR)
        .value("colorAG", "Hi G", {0, 1}, 0.78, "%.2f", colorAG)
        .value("colorAB", "Hi B", {0, 1}, 0.2, "%.2f", colorAB)
        .value("colorCR", "Mid R", {0, 1}, 0.4, "%.2f", colorCR)
        .value("colorCG", "Mid G", {0, 1}, 0.2, "%.2f", colorCG)
        .value("colorCB", "Mid B", {0, 1}, 0.55, "%.2f", colorCB)
        .value("colorBR", "Lo R", {0, 1}, 0.1, "%.2f", colorBR)
        .value("colorBG", "Lo G", {0, 1}, 0.06, "%.2f", colorBG)
        .value("colorBB", "Lo B", {0, 1}, 0.05, "%.2f", colorBB)
        .take();
}

// Both values must exceed 0.001, since seeding uses their product. tick gates its seeding pass
// with the same thresholds, so the two tests must change together.
bool ReactionDiffusionVisualizer::usesPersonMask() const {
    return maskSeedRate > 0.001 && maskInfluence > 0.001;
}

// rdStep calls simSanitize1, which the raw source does not define, so the source has to go through
// the expansion before it is compiled.
std::string ReactionDiffusionVisualizer::metalSource() const {
    return SimulationClamp::expanded(source);
}

bool ReactionDiffusionVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    // The tables list every member, padding included, of the C++ records that are uploaded as raw
    // std140 blocks. The blocks hold only 4-byte scalars, which std140 packs without gaps: StepU
    // and SeedU take 32 bytes, RenderU 64. A vec3 or vec4 in the GLSL would be aligned to 16 bytes
    // and could shift the fields behind it.
    const RecordField step[] = {
        LUMETRA_RECORD_FIELD(StepU, feed),  LUMETRA_RECORD_FIELD(StepU, kill),
        LUMETRA_RECORD_FIELD(StepU, diffA), LUMETRA_RECORD_FIELD(StepU, diffB),
        LUMETRA_RECORD_FIELD(StepU, dt),    LUMETRA_RECORD_FIELD(StepU, simW),
        LUMETRA_RECORD_FIELD(StepU, simH),  LUMETRA_RECORD_FIELD(StepU, _pad)};
    const RecordField init[] = {LUMETRA_RECORD_FIELD(InitU, simW),
                                LUMETRA_RECORD_FIELD(InitU, simH)};
    const RecordField seed[] = {
        LUMETRA_RECORD_FIELD(SeedU, seedRate), LUMETRA_RECORD_FIELD(SeedU, t),
        LUMETRA_RECORD_FIELD(SeedU, simW),     LUMETRA_RECORD_FIELD(SeedU, simH),
        LUMETRA_RECORD_FIELD(SeedU, maskW),    LUMETRA_RECORD_FIELD(SeedU, maskH),
        LUMETRA_RECORD_FIELD(SeedU, _pad0),    LUMETRA_RECORD_FIELD(SeedU, _pad1)};
    const RecordField render[] = {
        LUMETRA_RECORD_FIELD(RenderU, colorLoR),  LUMETRA_RECORD_FIELD(RenderU, colorLoG),
        LUMETRA_RECORD_FIELD(RenderU, colorLoB),  LUMETRA_RECORD_FIELD(RenderU, _pad0),
        LUMETRA_RECORD_FIELD(RenderU, colorMidR), LUMETRA_RECORD_FIELD(RenderU, colorMidG),
        LUMETRA_RECORD_FIELD(RenderU, colorMidB), LUMETRA_RECORD_FIELD(RenderU, _pad1),
        LUMETRA_RECORD_FIELD(RenderU, colorHiR),  LUMETRA_RECORD_FIELD(RenderU, colorHiG),
        LUMETRA_RECORD_FIELD(RenderU, colorHiB),  LUMETRA_RECORD_FIELD(RenderU, _pad2),
        LUMETRA_RECORD_FIELD(RenderU, outW),      LUMETRA_RECORD_FIELD(RenderU, outH),
        LUMETRA_RECORD_FIELD(RenderU, _pad3),     LUMETRA_RECORD_FIELD(RenderU, _pad4)};
    constexpr std::string_view failure = "PSO creation failed: ";
    if (!makeUniformKernels(library, tag,
                            {{{.kernel = "rdStep", .failure = failure},
                              {step, sizeof(StepU), "StepU"},
                              &stepPipeline},
                             {{.kernel = "rdSeed", .failure = failure},
                              {seed, sizeof(SeedU), "SeedU"},
                              &seedPipeline},
                             {{.kernel = "rdRender", .failure = failure},
                              {render, sizeof(RenderU), "RenderU"},
                              &renderPipeline},
                             {{.kernel = "rdInit", .failure = failure},
                              {init, sizeof(InitU), "InitU"},
                              &initPipeline}})) {
        return false;
    }
    // One buffer serves the four records.
    uniforms = std::make_unique<UniformBuffer>();
    return true;
}

void ReactionDiffusionVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                                       const VisualizerFrame& frame, GPUDevice& device) {
    // All four are needed: even a frame without steps or seeding ends in the render kernel.
    if (!stepPipeline || !seedPipeline || !renderPipeline || !initPipeline) {
        return;
    }
    Size extent{frame.extent.width, frame.extent.height};
    if (extent != lastExtent || !stateA || !stateB) {
        lastExtent = extent;
        // The copy of the pointer keeps the old grid alive while stateA and stateB are replaced.
        // It must be taken before pingPongIndex is reset, or it could name the older of the two
        // textures.
        std::shared_ptr<Texture> old = currentState();
        int w = halfResolutionSide(extent.width);
        int h = halfResolutionSide(extent.height);
        stateA = Texture::make(w, h, TextureFormat::rg16f);
        stateB = Texture::make(w, h, TextureFormat::rg16f);
        pingPongIndex = 0;
        // A successful resample carries the pattern over to the new size, so resizing does not
        // restart it. Only stateA is filled then; that suffices because the index is 0 and the
        // first step overwrites all of stateB.
        needsInit = !(stateA && resampleState(old.get(), *stateA, commandBuffer));
    }
    // After a failed allocation the null texture makes the next tick try again, although
    // lastExtent already matches.
    if (!stateA || !stateB) {
        return;
    }
    const int simW = stateA->width();
    const int simH = stateA->height();
    // rdInit writes the same values to both textures: A is 1 everywhere, B is 1 inside a central
    // disc, plus noise below 0.04. The radius is 4% of the shorter side but at least 8 cells; a
    // 960 by 540 grid gets 21.6. Without some B the grid would stay at rest, because A = 1 and B =
    // 0 makes every term of the step zero.
    if (needsInit) {
        bindRecord(*uniforms, InitU{std::uint32_t(simW), std::uint32_t(simH)}, 0);
        bindImage(0, *stateA, ImageAccess::writeOnly);
        bindImage(1, *stateB, ImageAccess::writeOnly);
        dispatchCompute(*initPipeline, simW, simH);
        needsInit = false;
        // Counts full initialisations, not the mask stippling further down.
        ++seedCount;
        pingPongIndex = 0;
    }

    int ticks = tickAccumulator.advance(frame.dt);
    simulationTicksRun += ticks;
    // With 8 sub-steps, two due ticks give 16 steps. When no tick is due the count is 0, and the
    // frame only seeds, if it is its turn, and redraws the unchanged state.
    int steps = ticks * boundedCount(subSteps, 20);
    if (steps > 0) {
        float pulse = float(frame.beatPulse());
        // The beat lengthens the time step instead of adding steps, so its cost stays the same.
        // With the defaults and a pulse of 1 the step is (0.6 * 1 + 1) * 1.0 = 1.6. A cell's own A
        // then enters its diffusion with weight 1 - 1.6 = -0.6 and can overshoot, which is why
        // rdStep passes both results through simSanitize1 with the bounds 0 and 1.
        StepU u{float(feed),
                float(kill),
                float(diffA),
                float(diffB),
                (float(beatBoost) * pulse + 1.0f) * float(dt),
                std::uint32_t(simW),
                std::uint32_t(simH),
                0};
        // One upload serves the whole loop, as the record does not change between steps.
        bindRecord(*uniforms, u, 0);
        for (int i = 0; i < steps; ++i) {
            // Each cell reads its eight neighbours, so the step writes to the other texture; in
            // place, some neighbours would already hold new values. Flipping the index after the
            // dispatch makes the texture just written the current one, also after an odd number of
            // steps.
            Texture& from = pingPongIndex == 0 ? *stateA : *stateB;
            Texture& to = pingPongIndex == 0 ? *stateB : *stateA;
            bindImage(0, from, ImageAccess::readOnly);
            bindImage(1, to, ImageAccess::writeOnly);
            dispatchCompute(*stepPipeline, simW, simH);
            pingPongIndex ^= 1;
        }
    }

    ++frameCounter;
    // The counter is raised first, so seeding falls on frames 4, 8, 12 and so on, whether or not
    // steps ran. A frame whose mask cannot be rendered is skipped, not made up later.
    if (frameCounter % 4 == 0 && maskInfluence > 0.001 && maskSeedRate > 0.001) {
        if (auto mask = renderMaskTexture(frame.personMask, frame.extent, device, commandBuffer)) {
            // seedRate is the share of bright-mask cells that receive B in one pass: 0.4 * 1.0
            // seeds about 40% of them. The time goes into the hash, so each pass picks different
            // cells.
            SeedU u{float(maskSeedRate) * float(maskInfluence),
                    float(frame.time),
                    std::uint32_t(simW),
                    std::uint32_t(simH),
                    std::uint32_t(mask->width()),
                    std::uint32_t(mask->height()),
                    0,
                    0};
            bindRecord(*uniforms, u, 0);
            // Seeding can work in place because a cell reads and writes only its own texel. It
            // sets B to 1 and lifts A to at least 0.5, so that the new spot has something to react
            // with.
            bindImage(0, *currentState(), ImageAccess::readWrite);
            bindSampledTexture(1, *mask);
            dispatchCompute(*seedPipeline, simW, simH);
        }
    }

    // The stops go in as low, middle, high, hence the member order B, C, A.
    RenderU u{float(colorBR),
              float(colorBG),
              float(colorBB),
              0,
              float(colorCR),
              float(colorCG),
              float(colorCB),
              0,
              float(colorAR),
              float(colorAG),
              float(colorAB),
              0,
              std::uint32_t(target.width()),
              std::uint32_t(target.height()),
              0,
              0};
    bindRecord(*uniforms, u, 0);
    // The state is sampled by normalised position, so the target need not match the grid's size.
    // The colour runs over B * 2.4 and the alpha over B * 3, both clamped to 1: B = 0.25 gives
    // 0.6, a fifth of the way from middle to high, at alpha 0.75. The colour is stored multiplied
    // by its alpha.
    bindSampledTexture(0, *currentState());
    bindImage(1, target, ImageAccess::writeOnly);
    dispatchCompute(*renderPipeline, target.width(), target.height());
}

// The pipelines, the uniform buffer and the counters stay. With the textures gone, the next tick
// takes its reallocation branch, which also resets pingPongIndex.
void ReactionDiffusionVisualizer::releaseSubclassResources() {
    stateA.reset();
    stateB.reset();
    lastExtent = {};
    needsInit = true;
}

}  // namespace lumetra
