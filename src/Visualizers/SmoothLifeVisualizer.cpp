/*
 * Runs a SmoothLife cellular automaton on the GPU, with cells holding values from 0 to 1, and
 * draws it in three blended colours. setup() builds four kernels; each tick() then advances the
 * cells, plants new seeds on every third run and draws the result into the target. Two textures
 * take turns as source and destination, and pingPongIndex says which holds the current state, so
 * it has to flip after each update. A change of frame size makes new textures, which start from a
 * resampled copy of the old state or, failing that, from random cells.
 */
#include "Visualizers/SmoothLifeVisualizer.h"

#include "Platform/Runtime/Log.h"
#include "Styles/TunableParameterList.h"

#include <array>
#include <cmath>

namespace lumetra {

namespace {

constexpr std::string_view tag = "SmoothLife";

// Each update work group of 16 by 16 first fills tile, split among its 256 invocations, and the
// barrier keeps a cell from reading it half filled. Cells outside the grid return only after the
// barrier, since the whole group must reach it. With radii 4 and 12, inner averages 49 cells and
// outer the other 392. aliveness chooses between the birth and survival ranges: at an outer mean
// of 0.4 and the defaults, an empty cell moves to about 0.007 and a live one to about 0.998.
// Present multiplies colour by alpha, which starts at 0.15 for dead cells.
constexpr const char* source = R"(
layout(std140, binding = 0) uniform InitU { uint simW; uint simH; float seed; float density; } initU;
layout(std140, binding = 0) uniform StepU {
    float birth1; float birth2; float death1; float death2; float smoothness; float innerR;
    float outerR; uint simW; uint simH; float t; uint _pad0; uint _pad1;
} stepU;
layout(std140, binding = 0) uniform InjectU {
    float maskSeedRate; float randomSeedRate; float t; uint simW; uint simH; uint hasMask;
    uint _pad0; uint _pad1;
} injectU;
layout(std140, binding = 0) uniform PresentU {
    vec4 colorDead; vec4 colorMid; vec4 colorAlive; uint outW; uint outH; uint _pad3; uint _pad4;
} presentU;

layout(r16f, binding = 0) uniform image2D state0;
layout(r16f, binding = 1) uniform image2D state1;
layout(rgba16f, binding = 1) writeonly uniform image2D outputTexture;
layout(binding = 0) uniform sampler2D stateSampler;
layout(binding = 1) uniform sampler2D maskSampler;

float hash21(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float hash31(vec3 p) { return fract(sin(dot(p, vec3(127.1, 311.7, 74.7))) * 43758.5453); }

void smoothLifeInit() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= int(initU.simW) || p.y >= int(initU.simH)) return;
    vec2 q = vec2(p);
    float h1 = hash21(q + vec2(initU.seed, 2.7 * initU.seed));
    float h2 = hash21(q + vec2(0.31 * initU.seed, 17.0));
    float v = h1 < initU.density ? 0.6 + 0.4 * h2 : 0.0;
    imageStore(state0, p, vec4(v, 0.0, 0.0, 1.0));
    imageStore(state1, p, vec4(0.0, 0.0, 0.0, 1.0));
}

float sigmoid(float x, float c, float alpha) {
    return 1.0 / (1.0 + exp(-(x - c) * 4.0 / max(alpha, 0.0001)));
}

float intervalSig(float x, float lo, float hi, float alpha) {
    return sigmoid(x, lo, alpha) * (1.0 - sigmoid(x, hi, alpha));
}

// A work group's cells and their neighbourhood, read once into shared memory: each cell reads
// up to 1,009 neighbours, most of them its neighbours' too.
const int tileSide = 16;
const int largestReach = 18;
shared float tile[(tileSide + 2 * largestReach) * (tileSide + 2 * largestReach)];

// Cells are at most largestReach out. GLSL leaves % of a negative number undefined (llvmpipe
// takes it as unsigned), so the wrap first adds a whole number of sizes past that reach.
ivec2 readWrapped(ivec2 p, ivec2 size) {
    ivec2 turns = (ivec2(largestReach) + size - 1) / size;
    return (p + turns * size) % size;
}

void smoothLifeUpdate() {
    ivec2 size = ivec2(int(stepU.simW), int(stepU.simH));
    int reach = min(int(ceil(stepU.outerR)), largestReach);
    int span = tileSide + 2 * max(reach, 0);
    ivec2 origin = ivec2(gl_WorkGroupID.xy) * tileSide - max(reach, 0);
    for (int i = int(gl_LocalInvocationIndex); i < span * span; i += tileSide * tileSide) {
        ivec2 q = origin + ivec2(i % span, i / span);
        tile[i] = imageLoad(state0, readWrapped(q, size)).r;
    }
    barrier();
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= size.x || p.y >= size.y) return;
    ivec2 local = ivec2(gl_LocalInvocationID.xy) + max(reach, 0);
    float ri2 = stepU.innerR * stepU.innerR;
    float ro2 = stepU.outerR * stepU.outerR;
    float innerSum = 0.0;
    float outerSum = 0.0;
    float innerCount = 0.0;
    float outerCount = 0.0;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            float r2 = float(dx * dx + dy * dy);
            if (r2 > ro2) continue;
            float v = tile[(local.y + dy) * span + local.x + dx];
            if (r2 <= ri2) {
                innerSum += v;
                innerCount += 1.0;
            } else {
                outerSum += v;
                outerCount += 1.0;
            }
        }
    }
    float inner = innerCount > 0.0 ? innerSum / innerCount : 0.0;
    float outer = outerCount > 0.0 ? outerSum / outerCount : 0.0;
    float aliveness = sigmoid(inner, 0.5, stepU.smoothness);
    float born = intervalSig(outer, stepU.birth1, stepU.birth2, stepU.smoothness);
    float survives = intervalSig(outer, stepU.death1, stepU.death2, stepU.smoothness);
    float next = clamp(born + (survives - born) * aliveness, 0.0, 1.0);
    imageStore(state1, p, vec4(next, 0.0, 0.0, 1.0));
}

void smoothLifeInject() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= int(injectU.simW) || p.y >= int(injectU.simH)) return;
    float h = hash31(vec3(vec2(p), injectU.t * 13.7));
    bool spawn = false;
    if (injectU.hasMask != 0u && injectU.maskSeedRate > 0.0) {
        vec2 uv = (vec2(p) + 0.5) / vec2(float(injectU.simW), float(injectU.simH));
        spawn = texture(maskSampler, uv).r > 0.5 && h < injectU.maskSeedRate;
    } else if (injectU.randomSeedRate > 0.0) {
        float h2 = hash31(vec3(float(p.x) + 11.3, float(p.y) + 7.7, injectU.t * 5.9 + 3.1));
        spawn = h2 < injectU.randomSeedRate;
    }
    if (spawn) {
        vec4 c = imageLoad(state0, p);
        imageStore(state0, p, vec4(1.0, c.gba));
    }
}

void smoothLifePresent() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= int(presentU.outW) || p.y >= int(presentU.outH)) return;
    vec2 uv = (vec2(p) + 0.5) / vec2(float(presentU.outW), float(presentU.outH));
    float v = clamp(texture(stateSampler, uv).r, 0.0, 1.0);
    vec3 color = v < 0.5 ? mix(presentU.colorDead.rgb, presentU.colorMid.rgb, 2.0 * v)
                         : mix(presentU.colorMid.rgb, presentU.colorAlive.rgb, 2.0 * (v - 0.5));
    float a = clamp(0.15 + 1.4 * v, 0.0, 1.0);
    imageStore(outputTexture, p, vec4(color * a, a));
}
)";

}  // namespace

SmoothLifeVisualizer::SmoothLifeVisualizer()
    : ComputeVisualizer("viz-smoothlife", "SmoothLife", VisualizerBlend::sourceOver) {}

// The low and high ends of a range are set independently. With the ends crossed, the kernel's two
// sigmoid factors are never both above one half, so births or survival fade away. An inner radius
// at or above the outer one leaves the ring empty, and its mean then counts as 0.
std::vector<TunableParameter> SmoothLifeVisualizer::parameters() {
    return TunableParameterList()
        .value("birth1", "Birth Lo", {0, 0.6}, 0.278, "%.3f", birth1)
        .value("birth2", "Birth Hi", {0, 0.6}, 0.365, "%.3f", birth2)
        .value("death1", "Death Lo", {0, 0.6}, 0.267, "%.3f", death1)
        .value("death2", "Death Hi", {0, 0.7}, 0.445, "%.3f", death2)
        .value("smoothness", "Smoothness", {0.001, 0.2}, 0.028, "%.3f", smoothness)
        .value("innerRadius", "Inner R", {1, 8}, 4, "%.0f", innerRadius)
        .value("outerRadius", "Outer R", {4, 18}, 12, "%.0f", outerRadius)
        .value("maskSeedRate", "Mask Seed", {0, 1}, 0.25, "%.2f", maskSeedRate)
        .value("maskInfluence", "Mask Influence", {0, 1}, 1, "%.2f", maskInfluence)
        .value("randomSeedRate", "Random Spawn", {0, 0.05}, 0.005, "%.4f", randomSeedRate)
        .value("beatBoost", "Beat Boost", {0, 2}, 0.3, "%.2f", beatBoost)
        .value("subSteps", "Sub-steps", {1, 4}, 1, "%.0f", subSteps)
        .value("aliveR", "Alive R", {0, 1}, 0.95, "%.2f", aliveR)
        .value("aliveG", "Alive G", {0, 1}, 0.85, "%.2f", aliveG)
        .value("aliveB", "Alive B", {0, 1}, 0.3, "%.2f", aliveB)
        .value("midR", "Mid R", {0, 1}, 0.55, "%.2f", midR)
        .value("midG", "Mid G", {0, 1}, 0.3, "%.2f", midG)
        .value("midB", "Mid B", {0, 1}, 0.15, "%.2f", midB)
        .value("deadR", "Dead R", {0, 1}, 0.05, "%.2f", deadR)
        .value("deadG", "Dead G", {0, 1}, 0.06, "%.2f", deadG)
        .value("deadB", "Dead B", {0, 1}, 0.08, "%.2f", deadB)
        .take();
}

// The two settings are multiplied in tick(), so with either near zero the mask could seed almost
// nothing.
bool SmoothLifeVisualizer::usesPersonMask() const {
    return maskSeedRate > 0.001 && maskInfluence > 0.001;
}

std::string SmoothLifeVisualizer::metalSource() const {
    return source;
}

// Each table lists a C++ record's fields in the order of its std140 block, and must be changed
// along with both. uniforms is made only once the four kernels exist, and tick() does nothing
// while a pipeline is missing.
bool SmoothLifeVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    const RecordField init[] = {
        LUMETRA_RECORD_FIELD(InitU, simW), LUMETRA_RECORD_FIELD(InitU, simH),
        LUMETRA_RECORD_FIELD(InitU, seed), LUMETRA_RECORD_FIELD(InitU, density)};
    // Ten live fields take 40 bytes, and the two pads bring the record to 48, a multiple of 16.
    const RecordField step[] = {
        LUMETRA_RECORD_FIELD(StepU, birth1),     LUMETRA_RECORD_FIELD(StepU, birth2),
        LUMETRA_RECORD_FIELD(StepU, death1),     LUMETRA_RECORD_FIELD(StepU, death2),
        LUMETRA_RECORD_FIELD(StepU, smoothness), LUMETRA_RECORD_FIELD(StepU, innerR),
        LUMETRA_RECORD_FIELD(StepU, outerR),     LUMETRA_RECORD_FIELD(StepU, simW),
        LUMETRA_RECORD_FIELD(StepU, simH),       LUMETRA_RECORD_FIELD(StepU, t),
        LUMETRA_RECORD_FIELD(StepU, _pad0),      LUMETRA_RECORD_FIELD(StepU, _pad1)};
    const RecordField inject[] = {LUMETRA_RECORD_FIELD(InjectU, maskSeedRate),
                                  LUMETRA_RECORD_FIELD(InjectU, randomSeedRate),
                                  LUMETRA_RECORD_FIELD(InjectU, t),
                                  LUMETRA_RECORD_FIELD(InjectU, simW),
                                  LUMETRA_RECORD_FIELD(InjectU, simH),
                                  LUMETRA_RECORD_FIELD(InjectU, hasMask),
                                  LUMETRA_RECORD_FIELD(InjectU, _pad0),
                                  LUMETRA_RECORD_FIELD(InjectU, _pad1)};
    // The colours come first because std140 aligns a vec4 to 16 bytes; placed after a lone uint
    // they would need padding before them.
    const RecordField present[] = {
        LUMETRA_RECORD_FIELD(PresentU, colorDead),  LUMETRA_RECORD_FIELD(PresentU, colorMid),
        LUMETRA_RECORD_FIELD(PresentU, colorAlive), LUMETRA_RECORD_FIELD(PresentU, outW),
        LUMETRA_RECORD_FIELD(PresentU, outH),       LUMETRA_RECORD_FIELD(PresentU, _pad3),
        LUMETRA_RECORD_FIELD(PresentU, _pad4)};
    constexpr std::string_view failure = "PSO creation failed: ";
    if (!makeUniformKernels(library, tag,
                            {{{.kernel = "smoothLifeUpdate", .failure = failure},
                              {step, sizeof(StepU), "StepU"},
                              &updatePipeline},
                             {{.kernel = "smoothLifeInject", .failure = failure},
                              {inject, sizeof(InjectU), "InjectU"},
                              &injectPipeline},
                             {{.kernel = "smoothLifePresent", .failure = failure},
                              {present, sizeof(PresentU), "PresentU"},
                              &presentPipeline},
                             {{.kernel = "smoothLifeInit", .failure = failure},
                              {init, sizeof(InitU), "InitU"},
                              &initPipeline}})) {
        return false;
    }
    // One buffer serves the four records.
    uniforms = std::make_unique<UniformBuffer>();
    return true;
}

// Builds both textures for a new size and carries the old state over if it can. The result goes
// into stateA, so the index returns to 0; stateB needs no content, since the first update writes
// the whole of it before it is read.
void SmoothLifeVisualizer::makePingPong(const Size& frameSize, CommandBuffer& commandBuffer) {
    // Taken before the textures and the index change, and held so that the old state survives
    // until it is resampled.
    std::shared_ptr<Texture> old = currentState();
    int w = halfResolutionSide(frameSize.width);
    int h = halfResolutionSide(frameSize.height);
    stateA = Texture::make(w, h, TextureFormat::r16f);
    stateB = Texture::make(w, h, TextureFormat::r16f);
    pingPongIndex = 0;
    // stateA is tested first, so a missing one is never dereferenced. Without a resampled state,
    // tick() fills the cells at random.
    needsInit = !(stateA && resampleState(old.get(), *stateA, commandBuffer));
}

// Updates run before seeding, so a new seed is drawn once at its full value before the rule acts
// on it.
void SmoothLifeVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                                const VisualizerFrame& frame, GPUDevice& device) {
    if (!updatePipeline || !injectPipeline || !presentPipeline || !initPipeline) {
        return;
    }
    Size extent{frame.extent.width, frame.extent.height};
    // A texture that could not be made is tried again on the next tick, even at an unchanged size.
    if (extent != lastExtent || !stateA || !stateB) {
        lastExtent = extent;
        makePingPong(extent, commandBuffer);
    }
    if (!stateA || !stateB) {
        return;
    }
    const auto simW = std::uint32_t(stateA->width());
    const auto simH = std::uint32_t(stateA->height());
    if (needsInit) {
        // About 35% of the cells start alive, with values from 0.6 to 1. The seed follows the
        // time, so a later restart gives another pattern.
        bindRecord(*uniforms, InitU{simW, simH, float(frame.time + 1.7), 0.35f}, 0);
        bindImage(0, *stateA, ImageAccess::writeOnly);
        bindImage(1, *stateB, ImageAccess::writeOnly);
        dispatchCompute(*initPipeline, int(simW), int(simH));
        needsInit = false;
        pingPongIndex = 0;
    }

    int steps = boundedCount(subSteps, 4);
    // A strong beat adds one step on top of the bounded count: at a boost of 1 the pulse has to
    // exceed 0.5, at 2 only 0.25.
    if (float(beatBoost) * float(frame.beatPulse()) > 0.5f) {
        ++steps;
    }
    lastStepCount = steps;
    // The neighbourhood's reach is bounded where it is used; a radius that is not a number is
    // the lowest of its range.
    double outer = std::isnan(outerRadius) ? 4.0 : std::min(outerRadius, largestOuterRadius);
    for (int i = 0; i < steps; ++i) {
        StepU u{float(birth1),
                float(birth2),
                float(death1),
                float(death2),
                float(smoothness),
                float(innerRadius),
                float(outer),
                simW,
                simH,
                float(frame.time + 0.013 * i),
                0,
                0};
        bindRecord(*uniforms, u, 0);
        // Each cell averages its neighbours' old values, so a step cannot write into the texture
        // it reads; work groups that run later would see new values.
        bindImage(0, pingPongIndex == 0 ? *stateA : *stateB, ImageAccess::readOnly);
        bindImage(1, pingPongIndex == 0 ? *stateB : *stateA, ImageAccess::writeOnly);
        dispatchCompute(*updatePipeline, int(simW), int(simH));
        // After three steps from index 0 the state has gone to B, A and B, and the index is 1.
        pingPongIndex ^= 1;
    }

    ++frameCounter;
    // The mask texture is made only on every third tick, since no other kernel samples it.
    if (frameCounter % 3 == 0) {
        auto mask = renderMaskTexture(frame.personMask, frame.extent, device, commandBuffer);
        // With a mask and a rate above 0 the kernel seeds only inside the mask and ignores the
        // random rate; at the defaults, about a quarter of those cells become 1.
        InjectU u{float(maskSeedRate) * float(maskInfluence),
                  float(randomSeedRate),
                  float(frame.time),
                  simW,
                  simH,
                  mask ? 1u : 0u,
                  0,
                  0};
        bindRecord(*uniforms, u, 0);
        // Writing in place works here because a cell reads and writes only its own texel.
        bindImage(0, *currentState(), ImageAccess::readWrite);
        // A blank takes the place of an absent mask, so the sampler has a texture bound; hasMask
        // is 0 then, and the kernel does not sample it.
        bindSampledTexture(1, maskOrBlank(mask));
        dispatchCompute(*injectPipeline, int(simW), int(simH));
    }

    PresentU u{{float(deadR), float(deadG), float(deadB), 0},
               {float(midR), float(midG), float(midB), 0},
               {float(aliveR), float(aliveG), float(aliveB), 0},
               std::uint32_t(target.width()),
               std::uint32_t(target.height()),
               0,
               0};
    bindRecord(*uniforms, u, 0);
    // Read through a sampler at coordinates from 0 to 1, since the state's grid and the target
    // differ in size.
    bindSampledTexture(0, *currentState());
    bindImage(1, target, ImageAccess::writeOnly);
    dispatchCompute(*presentPipeline, target.width(), target.height());
}

// Dropping the textures makes the next tick() build new ones, whatever the extent; makePingPong()
// then settles needsInit and the index anew.
void SmoothLifeVisualizer::releaseSubclassResources() {
    stateA.reset();
    stateB.reset();
    lastExtent = {};
    needsInit = true;
}

}  // namespace lumetra
