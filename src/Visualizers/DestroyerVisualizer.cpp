/*
 * Draws the shattered-performer effect with one compute dispatch per frame. setup() compiles the
 * kernel and obtains the uniform buffer; tick() then renders the upstream picture and the person
 * mask into textures, packs the tuned values and trigger envelopes into one record, and dispatches
 * the kernel over the target. The shader's block, the Uniforms struct and the field list in
 * setup() describe the same bytes, so a change to one needs the same change in the other two.
 */
#include "Visualizers/DestroyerVisualizer.h"

#include "Platform/GPU/RecordLayout.h"
#include "Platform/Runtime/Log.h"
#include "Styles/PlainParameter.h"

#include <span>

namespace lumetra {

namespace {

// A cell's offset is a random part plus a sine jitter, at most 1 per axis, times amp. With mask 1
// and no slope, strength 0.018, width 1920 and no bass or beat, amp is 34.56 pixels, and the fall
// adds up to 0.7 of that, about 24. Where the mask is 0, amp is 0 and the pixel reads its own
// place. The mask's slope g drives sparks and outline, which keeps both near the silhouette.
// cellSize is held to at least 1 so that p / s cannot divide by zero. With hasMask 0, m and g stay
// 0 and the camera's colour passes unchanged.
constexpr const char* source = R"(
layout(std140, binding = 0) uniform Uniforms {
    vec2 frameSize;
    float time;
    float beatPulse;
    float shatterStrength;
    float sparkStrength;
    float edgeGlow;
    float cellSize;
    float beatReact;
    float interiorDarken;
    float bassEnv;
    float snareEnv;
    vec4 sparkColor;
    vec4 edgeColor;
    uint hasMask;
    uint _pad0;
    uint _pad1;
    uint _pad2;
} u;
layout(rgba16f, binding = 0) writeonly uniform image2D target;
layout(binding = 1) uniform sampler2D camera;
layout(binding = 2) uniform sampler2D personMask;

float hash13(vec3 q) {
    q = fract(q * 0.3183099 + 0.1);
    q *= 17.0;
    return fract(q.x * q.y * q.z * (q.x + q.y + q.z));
}

vec4 cameraAt(vec2 p) { return texture(camera, p / u.frameSize); }
float maskAt(vec2 p) { return texture(personMask, p / u.frameSize).r; }

void destroyerKernel() {
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= int(u.frameSize.x) || id.y >= int(u.frameSize.y)) return;
    vec2 p = vec2(id) + 0.5;
    float m = 0.0;
    float g = 0.0;
    if (u.hasMask == 1u) {
        m = maskAt(p);
        vec2 gradient = vec2(maskAt(p + vec2(2.0, 0.0)) - maskAt(p - vec2(2.0, 0.0)),
                             maskAt(p + vec2(0.0, 2.0)) - maskAt(p - vec2(0.0, 2.0)));
        g = clamp(length(gradient) * 4.0, 0.0, 1.5);
    }
    float s = max(u.cellSize, 1.0);
    vec2 cell = floor(p / s);
    vec2 r = vec2(hash13(vec3(cell, 1.0)) - 0.5, hash13(vec3(cell, 7.0)) - 0.5);
    float j = u.time * (4.0 + 8.0 * hash13(vec3(cell, 11.0)));
    r += vec2(sin(j), cos(0.83 * j)) * 0.5;
    float pulse = clamp(u.beatPulse, 0.0, 1.0);
    float beat = pulse * pulse * u.beatReact;
    float amp = m * u.shatterStrength * u.frameSize.x * (1.0 + 1.5 * u.bassEnv + beat) *
                (1.0 + 1.5 * g);
    vec2 d = r * amp;
    // Each cell is also read from higher up, so the pieces seem to fall.
    d.y -= hash13(vec3(cell, 13.0)) * amp * 0.7;
    vec3 colour = cameraAt(p + d).rgb;
    if (m > 0.05) {
        vec3 split = vec3(cameraAt(p + 0.6 * d).r, cameraAt(p).g, cameraAt(p - 0.6 * d).b);
        colour = mix(colour, split, smoothstep(0.05, 0.5, m));
    }
    if (u.hasMask == 1u) {
        float h = hash13(vec3(floor(p.x * 0.5), floor(p.y * 0.5), floor(u.time * 16.0)));
        float gate = smoothstep(0.992, 0.998, h);
        float band = exp(-(g - 0.4) * (g - 0.4) * 6.0);
        float spark = gate * (g + 0.6 * band) * u.sparkStrength * (1.0 + 1.4 * u.snareEnv);
        colour += u.sparkColor.rgb * spark;
    }
    colour += u.edgeColor.rgb * smoothstep(0.10, 0.45, g) * u.edgeGlow * (1.0 + 0.6 * u.bassEnv);
    colour *= 1.0 - m * smoothstep(0.10, 0.40, m) * u.interiorDarken;
    imageStore(target, id, vec4(colour, 1.0));
}
)";

}  // namespace

DestroyerVisualizer::DestroyerVisualizer()
    : ComputeVisualizer("viz-destroyer", "Destroyer", VisualizerBlend::sourceOver) {}

std::vector<TunableParameter> DestroyerVisualizer::parameters() {
    // The literal defaults here and below repeat the member initialisers in the header. Keep the
    // pairs equal, or an untouched control would start away from its default.
    std::vector<TunableParameter> list = {
        plainParameter("shatterStrength", "Shatter", {0, 0.12}, 0.018, shatterStrength_),
        plainParameter("sparkStrength", "Sparks", {0, 3}, 0.62, sparkStrength_),
        plainParameter("edgeGlow", "Edge Glow", {0, 2}, 0.46, edgeGlow_),
    };
    // The cell size yields a list of its own, spliced in here so that its entries sit between the
    // glow and beat controls.
    for (auto& p : cellSizeValue_.parameters("cellSize", "Cell Size", {4, 60}, "%.0f")) {
        list.push_back(std::move(p));
    }
    // Elements of an initializer list are const, so each is copied into p and the copy is then
    // moved.
    for (auto p : {
             plainParameter("beatReact", "Beat React", {0, 2}, 0.42, beatReact_),
             plainParameter("bassEnvelope", "Bass Decay", {0.1, 1.5}, 0.45, bassEnvelope_),
             plainParameter("interiorDarken", "Body Dim", {0, 1}, 0.3, interiorDarken_),
             plainParameter("sparkR", "Spark R", {0, 4}, 2.6, sparkR_),
             plainParameter("sparkG", "Spark G", {0, 4}, 1.3, sparkG_),
             plainParameter("sparkB", "Spark B", {0, 4}, 0.4, sparkB_),
             plainParameter("edgeR", "Edge R", {0, 3}, 1.0, edgeR_),
             plainParameter("edgeG", "Edge G", {0, 3}, 0.7, edgeG_),
             plainParameter("edgeB", "Edge B", {0, 3}, 1.2, edgeB_),
         }) {
        list.push_back(std::move(p));
    }
    return list;
}

// The text is GLSL, whatever the method's name says.
std::string DestroyerVisualizer::metalSource() const {
    return source;
}

bool DestroyerVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    // The twelve floats up to snareEnv fill 48 bytes, so sparkColor starts on the 16-byte boundary
    // that std140 needs for a vec4. One more float before it would move the shader's sparkColor to
    // 64 but the struct's only to 52.
    const RecordField fields[] = {
        LUMETRA_RECORD_FIELD(Uniforms, frameSize),
        LUMETRA_RECORD_FIELD(Uniforms, time),
        LUMETRA_RECORD_FIELD(Uniforms, beatPulse),
        LUMETRA_RECORD_FIELD(Uniforms, shatterStrength),
        LUMETRA_RECORD_FIELD(Uniforms, sparkStrength),
        LUMETRA_RECORD_FIELD(Uniforms, edgeGlow),
        LUMETRA_RECORD_FIELD(Uniforms, cellSize),
        LUMETRA_RECORD_FIELD(Uniforms, beatReact),
        LUMETRA_RECORD_FIELD(Uniforms, interiorDarken),
        LUMETRA_RECORD_FIELD(Uniforms, bassEnv),
        LUMETRA_RECORD_FIELD(Uniforms, snareEnv),
        LUMETRA_RECORD_FIELD(Uniforms, sparkColor),
        LUMETRA_RECORD_FIELD(Uniforms, edgeColor),
        LUMETRA_RECORD_FIELD(Uniforms, hasMask),
        LUMETRA_RECORD_FIELD(Uniforms, _pad0),
        LUMETRA_RECORD_FIELD(Uniforms, _pad1),
        LUMETRA_RECORD_FIELD(Uniforms, _pad2),
    };
    pipeline_ = makeUniformKernel(
        library, "Destroyer", {.kernel = "destroyerKernel", .missing = "kernel function missing"},
        {fields, sizeof(Uniforms)}, &uniforms_);
    // After a failure tick() finds pipeline_ null and leaves the target untouched.
    return pipeline_ != nullptr;
}

void DestroyerVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                               const VisualizerFrame& frame, GPUDevice& device) {
    if (!pipeline_) {
        return;
    }
    if (!ensureUpstreamTexture(frame.extent, device, cameraTexture_)) {
        return;
    }
    // Must come before the dispatch, which samples cameraTexture_.
    renderUpstream(frame.upstream, frame.extent, *cameraTexture_, commandBuffer);
    std::shared_ptr<Texture> mask =
        renderMaskTexture(frame.personMask, frame.extent, device, commandBuffer);
    // Zero initialisation covers the pads and the fourth float of both colours, which nothing
    // below sets.
    Uniforms u{};
    // Taken from the target, not the extent: the kernel uses it both as its write bound and to
    // turn pixels into texture coordinates.
    u.frameSize[0] = float(target.width());
    u.frameSize[1] = float(target.height());
    u.time = float(frame.time);
    u.beatPulse = float(frame.beatPulse());
    u.shatterStrength = float(shatterStrength_);
    u.sparkStrength = float(sparkStrength_);
    u.edgeGlow = float(edgeGlow_);
    u.cellSize = float(cellSizeValue_.pixels(frame.unitScale()));
    u.beatReact = float(beatReact_);
    u.interiorDarken = float(interiorDarken_);
    // The kick's decay is tunable, while the snare's is fixed at 0.18.
    u.bassEnv = float(frame.triggers.envelope("kick", bassEnvelope_));
    u.snareEnv = float(frame.triggers.envelope("snare", 0.18));
    u.sparkColor[0] = float(sparkR_);
    u.sparkColor[1] = float(sparkG_);
    u.sparkColor[2] = float(sparkB_);
    u.edgeColor[0] = float(edgeR_);
    u.edgeColor[1] = float(edgeG_);
    u.edgeColor[2] = float(edgeB_);
    u.hasMask = mask ? 1 : 0;
    lastUniforms_ = u;
    uniforms_->update(std::as_bytes(std::span(&u, 1)));
    uniforms_->bind(0);
    bindSampledTexture(1, *cameraTexture_);
    // Without a mask unit 2 is not bound here; the shader samples it only when hasMask is 1.
    if (mask) {
        bindSampledTexture(2, *mask);
    }
    dispatchCompute(*pipeline_, target);
}

}  // namespace lumetra
