/*
 * Runs a feedback loop between two rgba16f textures and shows the newer one. In tick(), a warp
 * pass samples stateA into stateB, an inject pass adds light to stateB in place, and the two are
 * swapped, so stateA holds the newest state between frames. A frame runs as many of these rounds
 * as the tick accumulator grants, perhaps none, and then a present pass tone-maps stateA into the
 * target without changing the state. setup() must have built the four kernels first; until then
 * tick() draws nothing. The kernels find their textures through fixed binding numbers, which
 * tick() has to match.
 */
#include "Visualizers/FeedbackSculptureVisualizer.h"

#include "Platform/GPU/CommandBuffer.h"
#include "Platform/Runtime/Log.h"
#include "Styles/TunableParameterList.h"
#include "Visualizers/ComputeHashPrelude.h"
#include "Visualizers/SimulationClamp.h"

#include <cmath>
#include <utility>

namespace lumetra {

namespace {

constexpr std::string_view tag = "FeedbackSculpture";

// GLSL shared by the kernels. The uniform block has to agree byte for byte with Uniforms in the
// header: under std140, frameSize and the fourteen floats after it fill bytes 0 to 63, so
// seedColor starts at 64, on the 16-byte boundary a vec4 needs, and the last four scalars end the
// block at 96. Images and samplers are numbered separately, so state0 and source can both be 0.
constexpr const char* head = R"(
// @SIM_CLAMP@
layout(std140, binding = 0) uniform Uniforms {
    vec2 frameSize;
    float t; float dt; float beatPulse; float zoom; float rotation; float decay; float hueShift;
    float warpAmount; float warpScale; float threshold; float maskInjectAmount;
    float beatInjectAmount; float _pad0; float _pad1;
    vec4 seedColor;
    float colorCycle; int hasMask; float _pad2; float _pad3;
} u;

layout(rgba16f, binding = 0) uniform image2D state0;
layout(rgba16f, binding = 1) uniform image2D state1;
layout(binding = 0) uniform sampler2D source;
layout(binding = 1) uniform sampler2D maskSampler;

vec3 rgb2hsv(vec3 c) {
    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);
    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));
    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    float e = 1.0e-10;
    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);
}

vec3 hsv2rgb(vec3 c) {
    vec4 K = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);
    vec3 p = abs(fract(c.xxx + K.xyz) * 6.0 - K.www);
    return c.z * mix(K.xxx, clamp(p - K.xxx, 0.0, 1.0), c.y);
}
)";

// The warp looks backwards, asking where a pixel came from, so dividing by zoom enlarges the
// picture: at 1.015 a pixel 100 px from the centre reads from 98.5 px. Decay and hue shift act per
// tick: 0.96 leaves about 9% after 60 ticks, and 1.5 degrees adds up to 90. The glow gain is
// capped at 1/decay, so bright areas can at best hold their level: at 0.96 it is 1.042 instead of
// 1.1, a net factor of 1. The seed dot is injected even without mask or beat. Present maps a state
// of 2 to 1.33.
constexpr const char* kernels = R"(
bool outside(ivec2 p) { return p.x >= int(u.frameSize.x) || p.y >= int(u.frameSize.y); }

void feedbackClear() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (outside(p)) return;
    imageStore(state0, p, vec4(0.0));
}

void feedbackWarp() {
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (outside(id)) return;
    vec2 pos = vec2(id);
    vec2 size = u.frameSize;
    vec2 c = pos - size * 0.5;
    float cs = cos(u.rotation);
    float sn = sin(u.rotation);
    c = vec2(c.x * cs - c.y * sn, c.x * sn + c.y * cs) / max(u.zoom, 0.0001);
    if (u.warpAmount > 0.0) {
        vec2 wp = pos * u.warpScale + vec2(u.t * 0.13, u.t * 0.17);
        float nx = vnoise(wp);
        float ny = vnoise(wp + vec2(91.3, 47.7));
        c += (vec2(nx, ny) - 0.5) * 2.0 * u.warpAmount;
    }
    vec3 rgb = texture(source, (c + size * 0.5) / size).rgb;
    rgb *= clamp(u.decay, 0.0, 1.0);
    if (abs(u.hueShift) > 0.0001) {
        vec3 hsv = rgb2hsv(max(rgb, 0.0));
        hsv.x = fract(hsv.x + u.hueShift / 360.0);
        rgb = hsv2rgb(hsv);
    }
    if (u.threshold > 0.0) {
        float lum = max(rgb.r, max(rgb.g, rgb.b));
        float s = smoothstep(u.threshold, u.threshold + 0.15, lum);
        rgb *= min(1.0 + 0.10 * s, 1.0 / max(u.decay, 0.0001));
    }
    rgb = simSanitize3(rgb, 0.0, 2.0);
    imageStore(state1, id, vec4(rgb, clamp(max(rgb.r, max(rgb.g, rgb.b)), 0.0, 1.0)));
}

float maskAt(vec2 p) { return texture(maskSampler, p / u.frameSize).r; }

void feedbackInject() {
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (outside(id)) return;
    vec2 pos = vec2(id);
    vec2 size = u.frameSize;
    vec3 hsv = rgb2hsv(max(u.seedColor.rgb, 0.001));
    hsv.x = fract(hsv.x + u.t * u.colorCycle * 0.25);
    vec3 col = hsv2rgb(hsv);
    vec3 added = vec3(0.0);
    if (u.hasMask != 0 && u.maskInjectAmount > 0.0) {
        float v = maskAt(pos);
        float dx = maskAt(pos + vec2(2.0, 0.0)) - maskAt(pos - vec2(2.0, 0.0));
        float dy = maskAt(pos + vec2(0.0, 2.0)) - maskAt(pos - vec2(0.0, 2.0));
        float edge = clamp(length(vec2(dx, dy)) * 4.0, 0.0, 1.0);
        float interior = smoothstep(0.45, 0.55, v) * 0.15;
        added += col * (edge + interior) * u.maskInjectAmount;
    }
    if (u.beatInjectAmount > 0.0 && u.beatPulse > 0.0) {
        float r = distance(pos, size * 0.5);
        float maxR = 0.5 * length(size);
        float ringR = u.beatPulse * maxR * 0.85;
        float off = (r - ringR) / max(maxR * 0.04, 1.0);
        float band = exp(-off * off);
        float pulse2 = u.beatPulse * u.beatPulse;
        float core = exp(-r * r / max(maxR * maxR * 0.01, 1.0)) * pulse2 * pulse2;
        added += col * (band * 0.6 + core * 1.2) * u.beatInjectAmount;
    }
    float a = u.t * 0.13;
    float a2 = u.t * 0.087 + 1.7;
    vec2 centre = size * 0.5 + vec2(cos(a), sin(a2)) * size * 0.22;
    float radius = max(min(size.x, size.y) * 0.012, 2.0);
    vec2 d = pos - centre;
    added += col * exp(-dot(d, d) / (radius * radius)) * 0.35;
    vec3 rgb = simSanitize3(imageLoad(state0, id).rgb + added, 0.0, 2.0);
    imageStore(state0, id, vec4(rgb, clamp(max(rgb.r, max(rgb.g, rgb.b)), 0.0, 1.0)));
}

void feedbackPresent() {
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (outside(id)) return;
    vec4 c = imageLoad(state0, id);
    imageStore(state1, id, vec4(c.rgb / (1.0 + c.rgb * 0.25), c.a));
}
)";

}  // namespace

FeedbackSculptureVisualizer::FeedbackSculptureVisualizer()
    : ComputeVisualizer("viz-feedback-sculpture", "Feedback Sculpture",
                        VisualizerBlend::sourceOver) {}

std::vector<TunableParameter> FeedbackSculptureVisualizer::parameters() {
    // The number after a range repeats the initial value of the field in the header, so a change
    // to one needs the other.
    return TunableParameterList()
        .value("zoom", "Zoom", {0.95, 1.05}, 1.015, "%.4f", zoom)
        .value("rotation", "Rotation", {-0.05, 0.05}, 0.005, "%.4f", rotation)
        .value("decay", "Decay", {0.8, 0.999}, 0.96, "%.3f", decay)
        .value("hueShift", "Hue Shift", {-10, 10}, 1.5, "%.2f", hueShift)
        .units(warpAmountValue, "warpAmount", "Warp Amount", {0, 20}, "%.2f")
        .value("warpScale", "Warp Scale", {0.0005, 0.02}, 0.003, "%.4f", warpScale)
        .value("threshold", "Glow Threshold", {0, 1}, 0, "%.2f", threshold)
        .value("maskInjectAmount", "Mask Inject", {0, 2}, 0.85, "%.2f", maskInjectAmount)
        .value("beatInjectAmount", "Beat Inject", {0, 2}, 0.7, "%.2f", beatInjectAmount)
        .value("seedR", "Seed R", {0, 1}, 0.95, "%.2f", seedR)
        .value("seedG", "Seed G", {0, 1}, 0.4, "%.2f", seedG)
        .value("seedB", "Seed B", {0, 1}, 0.95, "%.2f", seedB)
        .value("colorCycle", "Color Cycle", {0, 1}, 0.3, "%.2f", colorCycle)
        .momentary("clear", "Clear", clearPending)
        .take();
}

// Despite the method's name the text is GLSL. The order matters: GLSL wants a function declared
// before its use, so the hash and noise sources go ahead of the kernels that call vnoise. The
// clamp expansion runs last, over the joined text; the kernels also call simSanitize3, which
// neither string above defines.
std::string FeedbackSculptureVisualizer::metalSource() const {
    std::string joined = head;
    joined += ComputeHashPrelude::metalSource();
    joined += ComputeHashPrelude::valueNoiseSource();
    joined += kernels;
    return SimulationClamp::expanded(joined);
}

bool FeedbackSculptureVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    // Looking up the four names first gives a single log line for a library that lacks a kernel,
    // before a pipeline is built.
    for (std::string_view kernel :
         {"feedbackWarp", "feedbackInject", "feedbackPresent", "feedbackClear"}) {
        if (!library.hasFunction(kernel)) {
            Log::render.error("[{}] missing one or more kernels", tag);
            return false;
        }
    }
    using R = Uniforms;
    // Pairs the C++ fields with the names in the shader's block. A field added to Uniforms belongs
    // in that block and in this list as well.
    const RecordField fieldsOfUniforms[] = {LUMETRA_RECORD_FIELD(R, frameSize),
                                            LUMETRA_RECORD_FIELD(R, t),
                                            LUMETRA_RECORD_FIELD(R, dt),
                                            LUMETRA_RECORD_FIELD(R, beatPulse),
                                            LUMETRA_RECORD_FIELD(R, zoom),
                                            LUMETRA_RECORD_FIELD(R, rotation),
                                            LUMETRA_RECORD_FIELD(R, decay),
                                            LUMETRA_RECORD_FIELD(R, hueShift),
                                            LUMETRA_RECORD_FIELD(R, warpAmount),
                                            LUMETRA_RECORD_FIELD(R, warpScale),
                                            LUMETRA_RECORD_FIELD(R, threshold),
                                            LUMETRA_RECORD_FIELD(R, maskInjectAmount),
                                            LUMETRA_RECORD_FIELD(R, beatInjectAmount),
                                            LUMETRA_RECORD_FIELD(R, _pad0),
                                            LUMETRA_RECORD_FIELD(R, _pad1),
                                            LUMETRA_RECORD_FIELD(R, seedColor),
                                            LUMETRA_RECORD_FIELD(R, colorCycle),
                                            LUMETRA_RECORD_FIELD(R, hasMask),
                                            LUMETRA_RECORD_FIELD(R, _pad2),
                                            LUMETRA_RECORD_FIELD(R, _pad3)};
    // Inside this function the name hides the shader text that is also called kernels.
    const std::pair<const char*, std::unique_ptr<ShaderProgram>*> kernels[] = {
        {"feedbackWarp", &warpPipeline},
        {"feedbackInject", &injectPipeline},
        {"feedbackPresent", &presentPipeline},
        {"feedbackClear", &clearPipeline}};
    // An entry points at the member to fill, and comparing that pointer picks out the inject
    // kernel, which also takes the field list and the address of uniforms, the buffer tick() binds
    // for the four kernels.
    for (auto [name, field] : kernels) {
        // The inject pass is the one that reads the record.
        *field = field == &injectPipeline
                     ? makeUniformKernel(library, tag, {.kernel = name},
                                         {fieldsOfUniforms, sizeof(Uniforms)}, &uniforms)
                     : makeKernel(library, tag, {.kernel = name});
        // Members set by earlier rounds stay set after a failure, so tick() has to test the four
        // pipelines and not just one.
        if (!*field) {
            return false;
        }
    }
    return true;
}

void FeedbackSculptureVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                                       const VisualizerFrame& frame, GPUDevice& device) {
    int w = textureSide(frame.extent.width);
    int h = textureSide(frame.extent.height);
    // Taken on the first frame, after a release and on a change of size. old keeps the previous
    // picture alive while it is resampled to the new size.
    if (!stateA || !stateB || stateA->width() != w || stateA->height() != h) {
        std::shared_ptr<Texture> old = stateA;
        stateA = Texture::make(w, h, TextureFormat::rgba16f);
        stateB = Texture::make(w, h, TextureFormat::rgba16f);
        lastExtent = {double(w), double(h)};
        // Resampling fills stateA alone. stateB needs no contents of its own, since the warp pass
        // writes its whole area before inject reads it. Without an earlier picture to carry over,
        // both are cleared below.
        statesNeedClear = !(stateA && resampleState(old.get(), *stateA, commandBuffer));
        Log::render.debug("[{}] allocated state textures {}x{}", tag, w, h);
    }
    // Leaving before the clear request is read keeps that request pending for a later frame.
    if (!stateA || !stateB || !warpPipeline || !injectPipeline || !presentPipeline ||
        !clearPipeline) {
        return;
    }
    // One record serves the whole frame: with two ticks due, both inject with the same time, beat
    // and seed position.
    Uniforms u{};
    u.frameSize = {float(w), float(h)};
    u.t = float(frame.time);
    u.dt = float(tickAccumulator.tickSeconds);
    // The ring's radius follows this value directly and the bright core its fourth power: at 0.5
    // the ring stands at half its full radius while the core is down to 1/16.
    u.beatPulse = float(frame.beatPulse());
    u.zoom = float(zoom);
    u.rotation = float(rotation);
    u.decay = float(decay);
    u.hueShift = float(hueShift);
    // The warp is a distance, so it is converted to pixels for this frame's scale; warpScale is
    // passed on as it is, a factor on pixel positions.
    u.warpAmount = float(warpAmountValue.pixels(frame.unitScale()));
    u.warpScale = float(warpScale);
    u.threshold = float(threshold);
    u.maskInjectAmount = float(maskInjectAmount);
    u.beatInjectAmount = float(beatInjectAmount);
    u.seedColor = {float(seedR), float(seedG), float(seedB), 0};
    u.colorCycle = float(colorCycle);
    u.hasMask = frame.personMask ? 1 : 0;
    // Must come before the first dispatch, the clear included, because outside() reads frameSize
    // in the four kernels.
    bindRecord(*uniforms, u, 0);

    // The exchange under the lock takes a request once; one made after this point waits for the
    // next frame.
    if (clearPending.withLock([](bool& pending) { return std::exchange(pending, false); })) {
        statesNeedClear = true;
    }
    if (statesNeedClear) {
        // feedbackClear writes image 0, so binding the textures there in turn clears both with one
        // kernel.
        for (Texture* state : {stateA.get(), stateB.get()}) {
            bindImage(0, *state, ImageAccess::writeOnly);
            dispatchCompute(*clearPipeline, w, h);
        }
        statesNeedClear = false;
    }

    // Can be 0 when frames come faster than ticks; the present pass then shows the unchanged state
    // again.
    int ticks = tickAccumulator.advance(frame.dt);
    simulationTicksRun += ticks;
    if (ticks > 0) {
        auto mask = renderMaskTexture(frame.personMask, frame.extent, device, commandBuffer);
        // Bound once for the frame, as the loop rebinds sampler 0 and images 0 and 1 but leaves
        // sampler 1 alone.
        bindSampledTexture(1, maskOrBlank(mask));
        for (int i = 0; i < ticks; ++i) {
            // The warp needs two textures because a pixel's source lies elsewhere in the picture;
            // in place it could read pixels that were already moved.
            bindSampledTexture(0, *stateA);
            bindImage(1, *stateB, ImageAccess::writeOnly);
            dispatchCompute(*warpPipeline, w, h);
            // Inject loads and stores its own pixel alone, so it can update the warped texture in
            // place.
            bindImage(0, *stateB, ImageAccess::readWrite);
            dispatchCompute(*injectPipeline, w, h);
            // Makes stateA the newest again, which the next round, the present pass and
            // newestState() rely on.
            std::swap(stateA, stateB);
        }
    }
    bindImage(0, *stateA, ImageAccess::readOnly);
    bindImage(1, target, ImageAccess::writeOnly);
    dispatchCompute(*presentPipeline, w, h);
}

// The pipelines, the uniform buffer and the tick accumulator stay. With the textures gone, the
// next tick() allocates a fresh pair.
void FeedbackSculptureVisualizer::releaseSubclassResources() {
    stateA.reset();
    stateB.reset();
    lastExtent = {};
    statesNeedClear = true;
}

}  // namespace lumetra
