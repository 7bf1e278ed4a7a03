/*
 * Tears the camera picture apart in one compute pass. setup() builds the kernel together with its
 * uniform buffer; tick() then renders the camera and the mask to textures, fills the record, binds
 * everything and dispatches. For each pixel the kernel works out a sideways shift from hashes of
 * its row and of time cut into steps, reads the camera at the shifted place and turns the result
 * into a grey value with its own alpha. Since the noise depends on position and time alone, a
 * frame can be drawn without the one before it.
 */
#include "Visualizers/SignalShredderVisualizer.h"

#include "Styles/TunableParameterList.h"

namespace lumetra {

namespace {

constexpr std::string_view tag = "SignalShredder";

constexpr const char* source = R"(
layout(std140, binding = 0) uniform Uniforms {
    vec2 frameSize;
    float time; float beatPulse; float intensity; float bandHeight; float offset;
    float tearFrequency; float scanlineGain; float contrast; float threshold; float beatReact;
    float maskTear; float amount;
    uint hasMask; float _pad0; float _pad1; float _pad2;
} u;

layout(rgba16f, binding = 0) writeonly uniform image2D outputTexture;
layout(binding = 1) uniform sampler2D camera;
layout(binding = 2) uniform sampler2D maskSampler;

float hash(vec2 q) { return fract(sin(dot(q, vec2(127.1, 311.7))) * 43758.5453); }

// Nearest sampling in pixel coordinates, edges clamped.
vec4 nearest(sampler2D s, vec2 p) {
    ivec2 size = textureSize(s, 0);
    return texelFetch(s, clamp(ivec2(floor(p)), ivec2(0), size - 1), 0);
}

float luminance(vec2 p) { return dot(nearest(camera, p).rgb, vec3(0.2126, 0.7152, 0.0722)); }

void signalShredderKernel() {
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= int(u.frameSize.x) || id.y >= int(u.frameSize.y)) return;
    vec2 p = vec2(id) + 0.5;
    float t = u.time;
    float pulse = clamp(u.beatPulse, 0.0, 1.0);
    float beat = pulse * pulse * u.beatReact;

    float bandH = max(u.bandHeight, 1.0);
    float band = floor(p.y / bandH);
    float block = floor(p.y / max(3.0 * bandH, 1.0));
    float bandNoise = hash(vec2(band, floor(t * 13.0)));
    float blockNoise = hash(vec2(block, floor(t * 7.0) + 41.0));

    float tearOn = bandNoise >= 1.0 - clamp(u.tearFrequency + beat * 0.35, 0.0, 1.0) ? 1.0 : 0.0;
    float dir = hash(vec2(band + 19.0, floor(t * 9.0))) < 0.5 ? -1.0 : 1.0;
    float maskV = u.hasMask != 0u ? nearest(maskSampler, p).r : 0.0;

    float dx = (tearOn * dir * u.offset * (0.35 + 0.65 * bandNoise) +
                (bandNoise - 0.5) * 2.0 * u.offset * 0.22 +
                (blockNoise - 0.5) * 2.0 * u.offset * 0.42 +
                maskV * u.maskTear * u.offset * (0.35 + beat)) *
               (u.intensity + beat);
    float lineTear = hash(vec2(floor(p.y), floor(t * 48.0))) >= 0.985 - beat * 0.08 ? 1.0 : 0.0;
    dx += lineTear * dir * u.offset * 1.35;

    vec2 s = p + vec2(dx, 0.0);
    float lum = luminance(s);
    float edge = abs(luminance(s + vec2(1.0, 0.0)) - luminance(s - vec2(1.0, 0.0)));

    float mono = (lum - 0.5) * u.contrast + 0.5;
    mono = mix(mono, mono >= u.threshold ? 1.0 : 0.0,
               clamp(u.intensity * 0.45 + beat * 0.35, 0.0, 1.0));
    mono += edge * (0.35 + beat * 0.8);

    float scan = 1.0 - u.scanlineGain * (0.5 + 0.5 * sin(p.y * 3.14159265));
    float dropout = hash(vec2(floor(p.y / 2.0), floor(t * 30.0))) >= 0.965 - beat * 0.10 ? 1.0 : 0.0;
    mono = mono * scan * (1.0 - dropout * 0.85);

    float alpha = clamp(u.amount * (0.62 + 0.38 * tearOn) + lineTear * 0.20, 0.0, 1.0);
    float v = clamp(mono, 0.0, 1.0);
    imageStore(outputTexture, id, vec4(v, v, v, alpha));
}
)";

}  // namespace

SignalShredderVisualizer::SignalShredderVisualizer()
    : ComputeVisualizer("viz-signal-shredder", "Signal Shredder", VisualizerBlend::sourceOver) {}

std::vector<TunableParameter> SignalShredderVisualizer::parameters() {
    return TunableParameterList()
        .value("intensity", "Intensity", {0, 1.5}, 0.55, "%.2f", intensity)
        .value("bandHeight", "Band Height", {4, 90}, 22, "%.2f", bandHeight)
        .value("offset", "Offset", {0, 220}, 36, "%.2f", offset)
        .value("tearFrequency", "Tear Freq", {0, 1}, 0.34, "%.2f", tearFrequency)
        .value("scanlineGain", "Scanlines", {0, 1}, 0.28, "%.2f", scanlineGain)
        .value("contrast", "Contrast", {0.5, 3}, 1.25, "%.2f", contrast)
        .value("threshold", "Threshold", {0, 0.8}, 0.22, "%.2f", threshold)
        .value("beatReact", "Beat React", {0, 1.5}, 0.5, "%.2f", beatReact)
        .value("maskTear", "Mask Tear", {0, 1.5}, 0.18, "%.2f", maskTear)
        .value("amount", "Amount", {0, 1}, 0.74, "%.2f", amount)
        .take();
}

// The text is GLSL, whatever the method's name suggests.
std::string SignalShredderVisualizer::metalSource() const {
    return source;
}

// Success is judged by the pipeline alone, and tick() dereferences the uniform buffer on the
// strength of that same test, so the two must be created together.
bool SignalShredderVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    using R = Uniforms;
    // A member added to the record needs an entry here and a matching one in the shader's uniform
    // block.
    const RecordField fields[] = {
        LUMETRA_RECORD_FIELD(R, frameSize),     LUMETRA_RECORD_FIELD(R, time),
        LUMETRA_RECORD_FIELD(R, beatPulse),     LUMETRA_RECORD_FIELD(R, intensity),
        LUMETRA_RECORD_FIELD(R, bandHeight),    LUMETRA_RECORD_FIELD(R, offset),
        LUMETRA_RECORD_FIELD(R, tearFrequency), LUMETRA_RECORD_FIELD(R, scanlineGain),
        LUMETRA_RECORD_FIELD(R, contrast),      LUMETRA_RECORD_FIELD(R, threshold),
        LUMETRA_RECORD_FIELD(R, beatReact),     LUMETRA_RECORD_FIELD(R, maskTear),
        LUMETRA_RECORD_FIELD(R, amount),        LUMETRA_RECORD_FIELD(R, hasMask),
        LUMETRA_RECORD_FIELD(R, _pad0),         LUMETRA_RECORD_FIELD(R, _pad1),
        LUMETRA_RECORD_FIELD(R, _pad2)};
    pipeline = makeUniformKernel(library, tag, {.kernel = "signalShredderKernel"},
                                 {fields, sizeof(Uniforms)}, &uniforms);
    return pipeline != nullptr;
}

void SignalShredderVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                                    const VisualizerFrame& frame, GPUDevice& device) {
    // The pipeline is tested first, so no camera picture is rendered for a kernel that can't run.
    // On either failure the target is left as it was.
    if (!pipeline || !renderCamera(frame, device, commandBuffer, cameraTexture)) {
        return;
    }
    auto mask = renderMaskTexture(frame.personMask, frame.extent, device, commandBuffer);
    // The initialisers are positional and nearly all floats, so their order must follow the
    // struct; a swap would still compile. The casts are needed because braces refuse to narrow a
    // double.
    Uniforms u{{float(target.width()), float(target.height())},
               float(frame.time),
               float(frame.beatPulse()),
               float(intensity),
               float(bandHeight),
               float(offset),
               float(tearFrequency),
               float(scanlineGain),
               float(contrast),
               float(threshold),
               float(beatReact),
               float(maskTear),
               float(amount),
               mask ? 1u : 0u,
               0,
               0,
               0};
    bindRecord(*uniforms, u, 0);
    bindImage(0, target, ImageAccess::writeOnly);
    bindSampledTexture(1, *cameraTexture);
    // The kernel fetches the camera and the mask at the target's own pixel coordinates, without
    // scaling, so their sizes have to match the target's for the picture to line up. With no mask
    // a blank still fills the slot, and hasMask 0 keeps the kernel from reading it.
    bindSampledTexture(2, maskOrBlank(mask));
    dispatchCompute(*pipeline, target.width(), target.height());
}

}  // namespace lumetra
