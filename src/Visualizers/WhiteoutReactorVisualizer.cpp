/*
 * Hands a compute shader the camera picture, the person mask and the beat, and lets it work out
 * each output pixel independently of the others. Setup builds the kernel and its uniform buffer; a
 * tick then fetches the camera and mask textures, copies the tunable members into a fresh record,
 * binds it all and dispatches over the target. Because the members are read again on every tick, a
 * changed value shows in the next frame without a new setup.
 */
#include "Visualizers/WhiteoutReactorVisualizer.h"

#include "Styles/TunableParameterList.h"

namespace lumetra {

namespace {

constexpr std::string_view tag = "WhiteoutReactor";

// The pulse is squared, so half a pulse counts as 0.25. With the defaults a full beat lifts the
// exposure from 1.05 to 2.205 and lowers the threshold from 0.58 to 0.42, so cores fade in between
// exposed luminances 0.42 and 0.54. A streak takes eight samples to each side, 9 pixels apart at
// length 72, with weights falling from about 0.75 to 0.11; dividing by their sum keeps it within 0
// to 1. Pixel centres lie at half rows, so at time 0 the scan factor alternates between 1.0 and
// 0.44 from row to row, and 1/60 s swaps the two.
constexpr const char* source = R"(
layout(std140, binding = 0) uniform Uniforms {
    vec2 frameSize;
    float time; float beatPulse; float threshold; float exposure; float beatExposure;
    float streakLength; float streakGain; float edgeGain; float noiseGain; float maskGain;
    float amount;
    uint hasMask; float _pad0; float _pad1; float _pad2; float _pad3; float _pad4; float _pad5;
} u;

layout(rgba16f, binding = 0) writeonly uniform image2D outputTexture;
layout(binding = 1) uniform sampler2D camera;
layout(binding = 2) uniform sampler2D maskSampler;

float luminance(vec2 q) {
    return dot(texture(camera, q / u.frameSize).rgb, vec3(0.2126, 0.7152, 0.0722));
}

float hash21(vec2 v) { return fract(sin(dot(v, vec2(127.1, 311.7))) * 43758.5453); }

void whiteoutReactorKernel() {
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= int(u.frameSize.x) || id.y >= int(u.frameSize.y)) return;
    vec2 p = vec2(id) + 0.5;
    float pulse = clamp(u.beatPulse, 0.0, 1.0);
    float beat = pulse * pulse;
    float ev = u.exposure * (1.0 + beat * u.beatExposure);
    float thr = clamp(u.threshold - beat * 0.16, 0.02, 0.96);
    float core = smoothstep(thr, thr + 0.12, luminance(p) * ev);
    float edge = clamp((abs(luminance(p + vec2(2.0, 0.0)) - luminance(p + vec2(-2.0, 0.0))) +
                        abs(luminance(p + vec2(0.0, 2.0)) - luminance(p + vec2(0.0, -2.0)))) * 2.4,
                       0.0, 1.0);
    float sum = 0.0;
    float weights = 0.0;
    for (int i = -8; i <= 8; ++i) {
        if (i == 0) continue;
        float w = exp(-(abs(float(i)) / 8.0) * 2.25);
        sum += smoothstep(thr * 0.82, 1.0,
                          luminance(p + vec2(float(i) * u.streakLength / 8.0, 0.0)) * ev) * w;
        weights += w;
    }
    float streak = sum / weights;
    float rowNoise = hash21(vec2(floor(p.y * 0.45), floor(u.time * 24.0)));
    float fineNoise = hash21(floor(p * 0.5) + floor(u.time * 60.0));
    float band = smoothstep(0.56, 0.98, rowNoise) * (0.35 + 0.65 * beat);
    float scan = 0.72 + 0.28 * sin((p.y + u.time * 180.0) * 3.14159265);
    float maskV = u.hasMask != 0u ? texture(maskSampler, p / u.frameSize).r : 0.0;
    float white = core * 1.15 + streak * u.streakGain + edge * u.edgeGain +
                  band * (core + streak) * 0.75 + (fineNoise - 0.5) * u.noiseGain;
    white += maskV * u.maskGain * (core + edge + beat * 0.6);
    white = clamp(white * scan * u.amount, 0.0, 1.0);
    imageStore(outputTexture, id, vec4(white));
}
)";

}  // namespace

WhiteoutReactorVisualizer::WhiteoutReactorVisualizer()
    : ComputeVisualizer("viz-whiteout-reactor", "Whiteout Reactor", VisualizerBlend::screen) {}

// The number after each range repeats the member's initialiser in the header, such as 0.58 for the
// threshold, so a new default has to be set in both places.
std::vector<TunableParameter> WhiteoutReactorVisualizer::parameters() {
    return TunableParameterList()
        .value("threshold", "Threshold", {0, 1}, 0.58, "%.2f", threshold)
        .value("exposure", "Exposure", {0.2, 4}, 1.05, "%.2f", exposure)
        .value("beatExposure", "Beat Exposure", {0, 4}, 1.1, "%.2f", beatExposure)
        .value("streakLength", "Streak Length", {8, 260}, 72, "%.2f", streakLength)
        .value("streakGain", "Streak Gain", {0, 3}, 0.78, "%.2f", streakGain)
        .value("edgeGain", "Edge Gain", {0, 2}, 0.65, "%.2f", edgeGain)
        .value("noiseGain", "Noise", {0, 1}, 0.16, "%.2f", noiseGain)
        .value("maskGain", "Mask Gain", {0, 1.5}, 0.18, "%.2f", maskGain)
        .value("amount", "Amount", {0, 1.5}, 0.66, "%.2f", amount)
        .take();
}

std::string WhiteoutReactorVisualizer::metalSource() const {
    return source;
}

bool WhiteoutReactorVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    using R = Uniforms;
    // Lists the record's fields in the order of the shader's std140 block. Scalars pack at 4 bytes
    // there, so frameSize fills bytes 0 to 7, time starts at 8 and hasMask at 52. A field added or
    // moved has to change in the struct, the shader block and this list together.
    const RecordField fields[] = {
        LUMETRA_RECORD_FIELD(R, frameSize),    LUMETRA_RECORD_FIELD(R, time),
        LUMETRA_RECORD_FIELD(R, beatPulse),    LUMETRA_RECORD_FIELD(R, threshold),
        LUMETRA_RECORD_FIELD(R, exposure),     LUMETRA_RECORD_FIELD(R, beatExposure),
        LUMETRA_RECORD_FIELD(R, streakLength), LUMETRA_RECORD_FIELD(R, streakGain),
        LUMETRA_RECORD_FIELD(R, edgeGain),     LUMETRA_RECORD_FIELD(R, noiseGain),
        LUMETRA_RECORD_FIELD(R, maskGain),     LUMETRA_RECORD_FIELD(R, amount),
        LUMETRA_RECORD_FIELD(R, hasMask),      LUMETRA_RECORD_FIELD(R, _pad0),
        LUMETRA_RECORD_FIELD(R, _pad1),        LUMETRA_RECORD_FIELD(R, _pad2),
        LUMETRA_RECORD_FIELD(R, _pad3),        LUMETRA_RECORD_FIELD(R, _pad4),
        LUMETRA_RECORD_FIELD(R, _pad5)};
    pipeline = makeUniformKernel(library, tag, {.kernel = "whiteoutReactorKernel"},
                                 {fields, sizeof(Uniforms)}, &uniforms);
    return pipeline != nullptr;
}

void WhiteoutReactorVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                                     const VisualizerFrame& frame, GPUDevice& device) {
    // Without a kernel or a camera picture the tick ends before anything is bound, and this
    // visualizer dispatches nothing for the frame.
    if (!pipeline || !renderCamera(frame, device, commandBuffer, cameraTexture)) {
        return;
    }
    auto mask = renderMaskTexture(frame.personMask, frame.extent, device, commandBuffer);
    // Value-initialised: the bytes past hasMask go out as 0.
    Uniforms u{};
    // Taken from the target, as the dispatch size is: the shader drops invocations beyond
    // frameSize and divides by it to get texture coordinates, so the two sizes must agree.
    u.frameSize = {float(target.width()), float(target.height())};
    u.time = float(frame.time);
    u.beatPulse = float(frame.beatPulse());
    u.threshold = float(threshold);
    u.exposure = float(exposure);
    u.beatExposure = float(beatExposure);
    u.streakLength = float(streakLength);
    u.streakGain = float(streakGain);
    u.edgeGain = float(edgeGain);
    u.noiseGain = float(noiseGain);
    u.maskGain = float(maskGain);
    u.amount = float(amount);
    // With 0 here the shader takes the mask as 0 and skips the sampler, so the burn inside the
    // person drops out whatever texture stands at binding 2.
    u.hasMask = mask ? 1 : 0;
    bindRecord(*uniforms, u, 0);
    bindImage(0, target, ImageAccess::writeOnly);
    bindSampledTexture(1, *cameraTexture);
    // The shader declares this sampler whether or not there is a mask, so the slot is filled
    // either way.
    bindSampledTexture(2, maskOrBlank(mask));
    dispatchCompute(*pipeline, target.width(), target.height());
}

}  // namespace lumetra
