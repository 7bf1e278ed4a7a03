/*
 * Runs a feedback picture on the GPU: a simulation step reads the last state and writes the next,
 * adding edges of the live camera picture, displaced copies of a held snapshot, burn and grain.
 * tick first fits the textures to the frame, renders the upstream picture, serves a pending clear,
 * refreshes the snapshot when due and then dispatches the step kernel. The two state textures swap
 * roles after a simulated step, so stateA holds the newest state between frames. tick draws
 * nothing until setup has made the step pipeline. The palette tints the finished layer only,
 * outside the feedback.
 */
#include "Visualizers/GhostEchoWallVisualizer.h"

#include "Platform/Runtime/Log.h"
#include "Render/FrameTime.h"
#include "Styles/TunableParameterList.h"
#include "Visualizers/ComputeHashPrelude.h"
#include "Visualizers/ConcertPalettes.h"
#include "Visualizers/SimulationClamp.h"

#include <utility>

namespace lumetra {

namespace {

constexpr std::string_view tag = "GhostEchoWall";

// The uniform block repeats the Uniforms record in order, one vec2 and eighteen floats, 80 bytes,
// so a new field must also go into the record, the list in setup and the initialiser in tick.
// thresholded ramps from 0 to 1 across threshold ± softness: at 0.58 and 0.1 a luma of 0.48 gives
// 0, 0.58 gives 0.5 and 0.68 gives 1. edgeMask keeps 0.35 of a flat bright area and reaches 1
// wherever the masks two pixels to either side differ by 0.625 or more.
constexpr const char* head = R"(
// @SIM_CLAMP@
layout(std140, binding = 0) uniform Uniforms {
    vec2 frameSize;
    float time; float dt; float beatPulse; float threshold; float softness; float displacement;
    float verticalDrift; float decay; float currentMix; float frozenMix; float afterimageGain;
    float beatBurn; float burnWidth; float grain; float brightness; float opacity;
    float presentOnly; float _pad0;
} u;

// Texture 0 the camera, 1 the snapshot, 2 the current state (sampled), 3 the next state and 4
// the output (written).
layout(binding = 0) uniform sampler2D camera;
layout(binding = 1) uniform sampler2D frozen;
layout(binding = 2) uniform sampler2D previous;
layout(rgba16f, binding = 3) uniform image2D nextState;
layout(rgba16f, binding = 4) writeonly uniform image2D outputTexture;

// In pixel coordinates: a whole position lies between texel centres.
vec4 at(sampler2D s, vec2 p) { return texture(s, p / u.frameSize); }
float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
float thresholded(sampler2D s, vec2 p) {
    return smoothstep(u.threshold - u.softness, u.threshold + u.softness, luma(at(s, p).rgb));
}
float edgeMask(sampler2D s, vec2 p) {
    float c = thresholded(s, p);
    float dx = thresholded(s, p + vec2(2.0, 0.0)) - thresholded(s, p - vec2(2.0, 0.0));
    float dy = thresholded(s, p + vec2(0.0, 2.0)) - thresholded(s, p - vec2(0.0, 2.0));
    return clamp(c * 0.35 + length(vec2(dx, dy)) * 1.6, 0.0, 1.0);
}
)";

// With presentOnly set the step copies the state texel for texel and leaves nextState unwritten.
// The echo weights are 0.68, 0.84, 1, 0.84 and 0.68, so the three middle copies alone saturate
// echo (2.68 × 0.42 = 1.13, clamped to 1). The two memory reads add up to decay × 1.18; at the
// defaults the loop gain is 0.88 × 1.18 × 1.1 × 1.25 = 1.43, above 1, so it is the division by 1 +
// 0.45 × color that bounds the feedback, below 1 / 0.45 = 2.22.
constexpr const char* kernels = R"(
void ghostWallClear() {
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(id, imageSize(nextState)))) return;
    imageStore(nextState, id, vec4(0.0));
}

void ghostWallStep() {
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(id, imageSize(nextState)))) return;
    vec2 pos = vec2(id);
    vec2 size = u.frameSize;
    if (u.presentOnly > 0.5) {
        imageStore(outputTexture, id, at(previous, pos + 0.5));
        return;
    }
    float pulse = u.beatPulse;
    float wx = sin(pos.y * 0.025 + u.time * 3.1) + sin(pos.y * 0.061 - u.time * 1.7) * 0.45;
    float wy = cos(pos.x * 0.018 - u.time * 2.3) * 0.35;
    vec2 drift = vec2(wx * u.displacement * (0.4 + pulse * 0.6),
                      u.verticalDrift * u.dt + wy * u.displacement * 0.25);

    vec3 memory = at(previous, pos - drift).rgb * u.decay +
                  at(previous, pos - drift * 1.7 + vec2(6.0, -3.0)).rgb * u.decay * 0.18;

    float current = edgeMask(camera, pos + drift * 0.25) * u.currentMix;

    float sum = 0.0;
    for (int i = -2; i <= 2; ++i) {
        float fi = float(i);
        float weight = 1.0 - abs(fi) * 0.16;
        vec2 offset = vec2(fi * u.displacement * (1.0 + pulse * 0.35),
                           fi * u.verticalDrift * 0.55 + sin(u.time * 1.4 + fi) * u.displacement * 0.18);
        sum += weight * edgeMask(frozen, pos - offset + drift * 0.15);
    }
    float echo = clamp(sum * 0.42, 0.0, 1.0) * u.frozenMix;

    float vx = min(pos.x, size.x - pos.x) / max(size.x, 1.0);
    float vy = min(pos.y, size.y - pos.y) / max(size.y, 1.0);
    float border = 1.0 - smoothstep(0.0, max(u.burnWidth, 0.001), min(vx, vy));
    float hot = smoothstep(0.72, 1.0, luma(at(camera, pos).rgb));
    float beat = clamp(pulse, 0.0, 1.0);
    float burn = (border * 0.75 + hot * 0.35) * u.beatBurn * beat * beat;

    float grit = (hash21(pos + floor(u.time * 30.0)) - 0.5) * u.grain;
    float signal = current + echo + burn + grit * 0.08;
    vec3 added = mix(vec3(0.78, 0.86, 1.0), vec3(1.0, 0.92, 0.72), clamp(burn, 0.0, 1.0)) *
                 max(signal, 0.0);
    vec3 color = memory * u.afterimageGain + added;
    color *= u.brightness;
    color = color / (1.0 + color * 0.45);
    float alpha = clamp((max(color.r, max(color.g, color.b)) + current * 0.25 + echo * 0.15) *
                        u.opacity, 0.0, 1.0);
    vec4 result = vec4(simSanitize3(color, 0.0, 4.0), alpha);
    imageStore(nextState, id, result);
    imageStore(outputTexture, id, result);
}
)";

}  // namespace

GhostEchoWallVisualizer::GhostEchoWallVisualizer()
    : ComputeVisualizer("viz-ghost-echo-wall", "Ghost Echo Wall", VisualizerBlend::sourceOver) {
    ConcertPalettes::installWarmUpStep();
}

// The defaults here repeat the member initialisers and must stay equal to them. The lower limit of
// softness keeps the two smoothstep edges apart, as GLSL leaves equal edges undefined.
std::vector<TunableParameter> GhostEchoWallVisualizer::parameters() {
    std::vector<TunableParameter> list =
        TunableParameterList()
            .value("captureInterval", "Freeze Rate", {0.05, 2}, 0.42, "%.2f", captureInterval)
            .value("threshold", "Threshold", {0, 1}, 0.58, "%.2f", threshold)
            .value("softness", "Softness", {0.001, 0.5}, 0.1, "%.2f", softness)
            .units(displacementValue, "displacement", "Displace", {0, 180}, "%.2f")
            .value("verticalDrift", "Y Drift", {-120, 120}, -16, "%.2f", verticalDrift)
            .value("decay", "Decay", {0.5, 0.99}, 0.88, "%.2f", decay)
            .value("currentMix", "Current Mix", {0, 2}, 0.65, "%.2f", currentMix)
            .value("frozenMix", "Frozen Mix", {0, 3}, 0.95, "%.2f", frozenMix)
            .value("afterimageGain", "Afterimage", {0, 3}, 1.1, "%.2f", afterimageGain)
            .value("beatBurn", "Beat Burn", {0, 4}, 1.2, "%.2f", beatBurn)
            .value("burnWidth", "Burn Width", {0.01, 0.25}, 0.08, "%.2f", burnWidth)
            .value("grain", "Grain", {0, 2}, 0.3, "%.2f", grain)
            .value("brightness", "Brightness", {0, 4}, 1.25, "%.2f", brightness)
            .value("opacity", "Opacity", {0, 1}, 0.95, "%.2f", opacity)
            .momentary("clear", "Clear", clearPending)
            .take();
    for (TunableParameter& parameter : palette.parameters(paletteDefaults)) {
        list.push_back(std::move(parameter));
    }
    return list;
}

// The text is GLSL despite the method's name. The hash prelude has to precede the kernels that
// call hash21, and the expansion runs last because the placeholder it replaces sits in the joined
// text.
std::string GhostEchoWallVisualizer::metalSource() const {
    std::string joined = head;
    joined += ComputeHashPrelude::metalSource();
    joined += kernels;
    return SimulationClamp::expanded(joined);
}

bool GhostEchoWallVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    if (!library.hasFunction("ghostWallStep") || !library.hasFunction("ghostWallClear")) {
        Log::render.error("[{}] missing one or more kernels", tag);
        return false;
    }
    using R = Uniforms;
    const RecordField fields[] = {
        LUMETRA_RECORD_FIELD(R, frameSize),    LUMETRA_RECORD_FIELD(R, time),
        LUMETRA_RECORD_FIELD(R, dt),           LUMETRA_RECORD_FIELD(R, beatPulse),
        LUMETRA_RECORD_FIELD(R, threshold),    LUMETRA_RECORD_FIELD(R, softness),
        LUMETRA_RECORD_FIELD(R, displacement), LUMETRA_RECORD_FIELD(R, verticalDrift),
        LUMETRA_RECORD_FIELD(R, decay),        LUMETRA_RECORD_FIELD(R, currentMix),
        LUMETRA_RECORD_FIELD(R, frozenMix),    LUMETRA_RECORD_FIELD(R, afterimageGain),
        LUMETRA_RECORD_FIELD(R, beatBurn),     LUMETRA_RECORD_FIELD(R, burnWidth),
        LUMETRA_RECORD_FIELD(R, grain),        LUMETRA_RECORD_FIELD(R, brightness),
        LUMETRA_RECORD_FIELD(R, opacity),      LUMETRA_RECORD_FIELD(R, presentOnly),
        LUMETRA_RECORD_FIELD(R, _pad0)};
    stepPipeline = makeUniformKernel(library, tag, {.kernel = "ghostWallStep"},
                                     {fields, sizeof(Uniforms)}, &uniforms);
    // Made only once the step kernel exists, so the single null test below covers both pipelines.
    clearPipeline = stepPipeline ? makeKernel(library, tag, {.kernel = "ghostWallClear"}) : nullptr;
    return clearPipeline != nullptr;
}

void GhostEchoWallVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                                   const VisualizerFrame& frame, GPUDevice& device) {
    if (!stepPipeline) {
        return;
    }
    int w = textureSide(frame.extent.width);
    int h = textureSide(frame.extent.height);
    if (!ensureUpstreamTexture(frame.extent, device, cameraTexture)) {
        return;
    }
    auto sized = [w, h](const std::shared_ptr<Texture>& t) {
        return t && t->width() == w && t->height() == h;
    };
    // One missing or wrongly sized texture remakes all three, so they share one size. The old
    // stateA is held until it has been resampled into the new one, which carries the trail across
    // a resize; if that fails, both states are cleared instead. The snapshot is not carried over
    // but retaken in this frame.
    if (!sized(frozenTexture) || !sized(stateA) || !sized(stateB)) {
        std::shared_ptr<Texture> old = stateA;
        frozenTexture = Texture::make(w, h, TextureFormat::rgba16f);
        stateA = Texture::make(w, h, TextureFormat::rgba16f);
        stateB = Texture::make(w, h, TextureFormat::rgba16f);
        captureTimer = 0;
        frozenReady = false;
        statesNeedClear = !(stateA && resampleState(old.get(), *stateA, commandBuffer));
    }
    // After a failed allocation the frame is skipped; the size test fails again next time and
    // retries.
    if (!frozenTexture || !stateA || !stateB) {
        return;
    }
    renderUpstream(frame.upstream, frame.extent, *cameraTexture, commandBuffer);
    // Reading and resetting the flag under one lock keeps a request made meanwhile from being
    // lost. The early returns above leave it pending for a later frame.
    if (clearPending.withLock([](bool& pending) { return std::exchange(pending, false); })) {
        frozenReady = false;
        statesNeedClear = true;
    }
    if (statesNeedClear && clearPipeline) {
        for (Texture* state : {stateA.get(), stateB.get()}) {
            bindImage(3, *state, ImageAccess::writeOnly);
            dispatchCompute(*clearPipeline, w, h);
        }
        statesNeedClear = false;
    }
    captureTimer += FrameTime::sanitizedInterval(frame.dt);
    // Without a valid snapshot the capture happens at once. The timer restarts from 0 and drops
    // any overshoot: at 0.42 s and 1/60 s frames, 25 frames give 0.417 s, so the capture falls on
    // the 26th, at 0.433 s.
    if (!frozenReady || captureTimer >= captureInterval) {
        captureTimer = 0;
        frozenReady = true;
        // A copy on the GPU of this frame's camera picture.
        resampleState(cameraTexture.get(), *frozenTexture, commandBuffer);
    }

    int ticks = tickAccumulator.advance(frame.dt);
    simulationTicksRun += ticks;
    // The values follow the member order of Uniforms. dt is the fixed tick length, not the frame's
    // interval, and catch-up ticks within one frame share the same time and beat.
    Uniforms u{{float(w), float(h)},
               float(frame.time),
               float(tickAccumulator.tickSeconds),
               float(frame.beatPulse()),
               float(threshold),
               float(softness),
               float(displacementValue.pixels(frame.unitScale())),
               float(verticalDrift),
               float(decay),
               float(currentMix),
               float(frozenMix),
               float(afterimageGain),
               float(beatBurn),
               float(burnWidth),
               float(grain),
               float(brightness),
               float(opacity),
               ticks == 0 ? 1.0f : 0.0f,
               0};
    bindRecord(*uniforms, u, 0);
    bindSampledTexture(0, *cameraTexture);
    bindSampledTexture(1, *frozenTexture);
    bindImage(4, target, ImageAccess::writeOnly);
    // At least one pass runs, so the target is written even in a frame without a tick. With two
    // ticks the passes go A to B, then B to A, and the output of the second stays. The state
    // bindings are renewed inside the loop because the swap changes them.
    for (int pass = 0; pass < std::max(1, ticks); ++pass) {
        bindSampledTexture(2, *stateA);
        bindImage(3, *stateB, ImageAccess::writeOnly);
        dispatchCompute(*stepPipeline, w, h);
        // A present-only pass has not written stateB, so swapping then would bring back an older
        // state.
        if (ticks >= 1) {
            std::swap(stateA, stateB);
        }
    }
}

std::optional<Image> GhostEchoWallVisualizer::render(const VisualizerFrame& frame) {
    return palette.apply(ComputeVisualizer::render(frame), frame.extent);
}

// The pipelines and the uniform buffer are kept, so the next tick can make new textures and take a
// new snapshot without another setup.
void GhostEchoWallVisualizer::releaseSubclassResources() {
    cameraTexture.reset();
    frozenTexture.reset();
    stateA.reset();
    stateB.reset();
    frozenReady = false;
    statesNeedClear = true;
}

}  // namespace lumetra
