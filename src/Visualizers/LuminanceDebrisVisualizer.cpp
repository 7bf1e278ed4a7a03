/*
 * Draws the debris with one compute pass over the output texture, which also serves as the memory
 * of earlier frames. Each tick renders the upstream picture into a texture, fills the uniform
 * record from the tunable fields and the frame, and dispatches the shader, which fades the old
 * content and adds new light. Setup must have succeeded first, as tick returns early without a
 * pipeline. The accumulator is cleared through a flag in the record, not by a separate pass.
 */
#include "Visualizers/LuminanceDebrisVisualizer.h"

#include "Platform/GPU/RecordLayout.h"
#include "Platform/Runtime/Log.h"
#include "Styles/PlainParameter.h"

#include <span>

namespace lumetra {

namespace {

constexpr const char* source = R"(
layout(std140, binding = 0) uniform Uniforms {
    vec2 frameSize;
    float t;
    float dt;
    float beatPulse;
    float threshold;
    float spawnGain;
    float streakLength;
    float decay;
    float noiseGate;
    float beatReactivity;
    float debrisAmount;
    float brightness;
    float _pad0;
    float _pad1;
    float _pad2;
    vec4 hue;
    int resetFlag;
    int _pad3;
    int _pad4;
    int _pad5;
} u;
// The accumulator: the output texture, read and written in place.
layout(rgba16f, binding = 0) uniform image2D state;
layout(binding = 0) uniform sampler2D source;

float hash21(vec2 p) {
    p = fract(p * vec2(234.34, 435.17));
    p = p + dot(p, p + 34.23);
    return fract(p.x * p.y);
}

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// The luminance at the centre of pixel p, clamped to the picture.
float lumAt(vec2 p) {
    vec2 uv = (clamp(p, vec2(0.0), u.frameSize - 1.0) + 0.5) / u.frameSize;
    return luminance(texture(source, uv).rgb);
}

void luminanceDebris() {
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= int(u.frameSize.x) || id.y >= int(u.frameSize.y)) return;
    vec2 p = vec2(id);
    float lum = lumAt(p);
    float right = lumAt(p + vec2(2.0, 0.0));
    float down = lumAt(p + vec2(0.0, 2.0));
    float edge = max(abs(lum - right), abs(lum - down));
    float base = max(lum - u.threshold, 0.0) / max(1.0 - u.threshold, 0.001);
    base = clamp(base + edge * 1.8, 0.0, 1.0);
    float beatBoost = 1.0 + u.beatPulse * u.beatReactivity;
    float len = max(u.streakLength, 1.0);
    float travel = u.t * (90.0 + 180.0 * u.beatPulse);

    float streak = 0.0;
    for (int i = 0; i < 16; ++i) {
        float f = (float(i) + 0.5) / 16.0;
        float dx = f * len;
        float yJitter = (hash21(vec2(floor(p.y * 0.21), float(i))) - 0.5) * 5.0;
        float row = floor((p.y + yJitter) * 0.5);
        float cellA = floor((p.x - dx + travel) / 34.0);
        float cellB = floor((p.x + dx - travel * 0.73) / 34.0);
        float noise = max(hash21(vec2(cellA, row)), hash21(vec2(cellB, row + 17.0)));
        float gate = smoothstep(u.noiseGate, 1.0, noise + u.beatPulse * 0.18);
        float src = max(lumAt(p - vec2(dx, yJitter)), lumAt(p + vec2(dx, yJitter)));
        src = max(src - u.threshold, 0.0) / max(1.0 - u.threshold, 0.001);
        streak += src * gate * exp(-3.0 * f);
    }
    streak = clamp(streak, 0.0, 1.0);

    float fleckNoise = hash21(vec2(floor(p.x * 0.22 + u.t * 38.0), floor(p.y * 0.7)));
    float flecks = smoothstep(0.93 - u.debrisAmount * 0.12, 1.0, fleckNoise) * base * u.debrisAmount;
    float energy = clamp((base * 0.35 + streak * 0.9 + flecks) * u.spawnGain * beatBoost, 0.0, 8.0);

    vec4 prev = u.resetFlag == 0 ? imageLoad(state, id) : vec4(0.0);
    // decay is the share kept per 1/60 s whatever the frame rate.
    float d = pow(clamp(u.decay, 0.0, 0.999), max(u.dt, 0.0) * 60.0);
    vec4 result = prev * d;
    vec3 hue = normalize(max(u.hue.rgb, vec3(0.001)));
    vec3 hot = mix(hue, vec3(1.0, 0.98, 0.88), clamp(base + flecks, 0.0, 1.0));
    result.rgb += hot * energy * u.brightness;
    result.a = clamp(result.a + energy * 0.55, 0.0, 1.0);
    imageStore(state, id, result);
}
)";

}  // namespace

LuminanceDebrisVisualizer::LuminanceDebrisVisualizer()
    : ComputeVisualizer("viz-luminance-debris", "Luminance Debris", VisualizerBlend::additive) {}

std::vector<TunableParameter> LuminanceDebrisVisualizer::parameters() {
    // The defaults repeat the initial values of the fields in the header, so change both together.
    // The shader normalises the hue, so these three sliders set the ratio of the colours, not the
    // strength; all at 0 gives an even grey, as each channel is raised to 0.001 first.
    return {
        plainParameter("luminanceThreshold", "Lum Threshold", {0, 1}, 0.54, luminanceThreshold_),
        plainParameter("spawnGain", "Spawn Gain", {0, 5}, 1.35, spawnGain_),
        plainParameter("streakLength", "Streak Length", {8, 420}, 150, streakLength_, "%.0f"),
        plainParameter("decay", "Decay", {0.65, 0.995}, 0.9, decay_, "%.3f"),
        plainParameter("noiseGate", "Noise Gate", {0, 1}, 0.36, noiseGate_),
        plainParameter("beatReactivity", "Beat Reactivity", {0, 4}, 1.35, beatReactivity_),
        plainParameter("debrisAmount", "Debris Amount", {0, 3}, 0.65, debrisAmount_),
        plainParameter("brightness", "Brightness", {0, 4}, 1.25, brightness_),
        plainParameter("hueR", "Hue R", {0, 1}, 1, hueR_),
        plainParameter("hueG", "Hue G", {0, 1}, 0.92, hueG_),
        plainParameter("hueB", "Hue B", {0, 1}, 0.62, hueB_),
    };
}

std::string LuminanceDebrisVisualizer::metalSource() const {
    return source;
}

bool LuminanceDebrisVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    // Lists the members in the order of the shader's block, padding included. A member added to
    // the record has to be added here and in the shader source too.
    const RecordField fields[] = {
        LUMETRA_RECORD_FIELD(Uniforms, frameSize),
        LUMETRA_RECORD_FIELD(Uniforms, t),
        LUMETRA_RECORD_FIELD(Uniforms, dt),
        LUMETRA_RECORD_FIELD(Uniforms, beatPulse),
        LUMETRA_RECORD_FIELD(Uniforms, threshold),
        LUMETRA_RECORD_FIELD(Uniforms, spawnGain),
        LUMETRA_RECORD_FIELD(Uniforms, streakLength),
        LUMETRA_RECORD_FIELD(Uniforms, decay),
        LUMETRA_RECORD_FIELD(Uniforms, noiseGate),
        LUMETRA_RECORD_FIELD(Uniforms, beatReactivity),
        LUMETRA_RECORD_FIELD(Uniforms, debrisAmount),
        LUMETRA_RECORD_FIELD(Uniforms, brightness),
        LUMETRA_RECORD_FIELD(Uniforms, _pad0),
        LUMETRA_RECORD_FIELD(Uniforms, _pad1),
        LUMETRA_RECORD_FIELD(Uniforms, _pad2),
        LUMETRA_RECORD_FIELD(Uniforms, hue),
        LUMETRA_RECORD_FIELD(Uniforms, resetFlag),
        LUMETRA_RECORD_FIELD(Uniforms, _pad3),
        LUMETRA_RECORD_FIELD(Uniforms, _pad4),
        LUMETRA_RECORD_FIELD(Uniforms, _pad5),
    };
    debrisPipeline_ = makeUniformKernel(library, "LuminanceDebris", {.kernel = "luminanceDebris"},
                                        {fields, sizeof(Uniforms)}, &uniforms_);
    return debrisPipeline_ != nullptr;
}

void LuminanceDebrisVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                                     const VisualizerFrame& frame, GPUDevice& device) {
    if (!debrisPipeline_) {
        return;
    }
    // Holding the old texture through the call keeps it alive, so a replacement cannot reuse its
    // address and the comparison below is reliable.
    const std::shared_ptr<Texture> previousCamera = upstreamTexture_;
    if (!ensureUpstreamTexture(frame.extent, device, upstreamTexture_)) {
        return;
    }
    // A new camera texture, or an output texture other than last frame's (a first frame, a new
    // size, a release), starts the accumulator from zero.
    std::shared_ptr<Texture> last = lastTarget_.lock();
    // If last frame's texture has been freed, the lock yields null, which differs from the target
    // and so counts as a change.
    if (upstreamTexture_ != previousCamera || last.get() != &target) {
        accumulatorReady_ = false;
    }
    // Only the shared outputTexture can be remembered. With another target the weak pointer is
    // left empty, so the next frame starts from zero again.
    lastTarget_ = outputTexture.get() == &target ? outputTexture : std::shared_ptr<Texture>();
    // Recorded before the dispatch, because the shader samples this texture for its luminance.
    renderUpstream(frame.upstream, frame.extent, *upstreamTexture_, commandBuffer);

    // Zeroed first, so the padding and the fourth hue float hold 0 without being set below.
    Uniforms u{};
    u.frameSize[0] = float(target.width());
    u.frameSize[1] = float(target.height());
    u.t = float(frame.time);
    u.dt = deltaTime;
    u.beatPulse = float(frame.beatPulse());
    u.threshold = float(luminanceThreshold_);
    u.spawnGain = float(spawnGain_);
    u.streakLength = float(streakLength_);
    u.decay = float(decay_);
    u.noiseGate = float(noiseGate_);
    u.beatReactivity = float(beatReactivity_);
    u.debrisAmount = float(debrisAmount_);
    u.brightness = float(brightness_);
    u.hue[0] = float(hueR_);
    u.hue[1] = float(hueG_);
    u.hue[2] = float(hueB_);
    // The flag is 1 for just the first frame after a reset: the shader then takes the previous
    // colour as zero instead of loading it, so old texture contents never show.
    u.resetFlag = accumulatorReady_ ? 0 : 1;
    accumulatorReady_ = true;
    lastUniforms_ = u;
    uniforms_->update(std::as_bytes(std::span(&u, 1)));
    uniforms_->bind(0);
    bindSampledTexture(0, *upstreamTexture_);
    // Read and write access is needed, since the shader loads the faded history and stores the new
    // value in the same image. The slots here match the bindings declared in the source.
    bindImage(0, target, ImageAccess::readWrite);
    dispatchCompute(*debrisPipeline_, target.width(), target.height());
}

}  // namespace lumetra
