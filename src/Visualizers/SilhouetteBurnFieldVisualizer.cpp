/*
 * Lights up the outline of a mask in one compute pass. setup() compiles the kernel and creates its
 * uniform buffer, and tick() turns the tunables into a record, with the two lengths resolved to
 * pixels for the current frame, then uploads it and dispatches. In the kernel, M gives the mask's
 * value at a point and E compares it with four neighbours to find an edge; halo, sparks and core
 * are all built from these two. The sparks' motion comes from the time alone, so no earlier frame
 * is needed.
 */
#include "Visualizers/SilhouetteBurnFieldVisualizer.h"

#include "Platform/GPU/RecordLayout.h"
#include "Platform/Runtime/Log.h"
#include "Styles/PlainParameter.h"
#include "Visualizers/ComputeHashPrelude.h"

#include <span>

namespace lumetra {

namespace {

// The scalars before hue end at byte 60 and std140 starts a vec4 on a multiple of 16, so _pad0
// fills the gap to 64. The C++ record needs it spelled out, because its float[4] would otherwise
// sit at 60 and shift everything after it. The image and the sampler can share binding 0, as image
// units and texture units are numbered apart.
constexpr const char* head = R"(
layout(std140, binding = 0) uniform Uniforms {
    vec2 frameSize;
    float t;
    float dt;
    float beatPulse;
    float haloRadius;
    float edgeGain;
    float burnStrength;
    float coreLight;
    float sparkStrength;
    float sparkLength;
    float sparkDensity;
    float sparkSpeed;
    float brightness;
    float unit;
    float _pad0;
    vec4 hue;
    int hasMask;
    int _pad1;
    int _pad2;
    int _pad3;
} u;
layout(rgba16f, binding = 0) writeonly uniform image2D target;
layout(binding = 0) uniform sampler2D personMask;
)";

// The twenty halo reads weigh about 5.9 together and are divided by 2.95, so near is full once
// half the weight lies on the mask; deep inside a solid mask 1 − 0.55 = 0.45 of it remains. Sparks
// are found by looking back: each pixel searches ten distances to both sides for an edge, weighted
// from 0.73 at the nearest to 0.04 at the farthest. The gates are hashed cells 38 units wide,
// gateA's drifting left and gateB's right. Dividing by unit keeps cells and rows in proportion to
// the picture.
constexpr const char* body = R"(
// A figure swaying about the frame's centre, for frames without a person mask.
float syntheticFigure(vec2 q) {
    vec2 s = u.frameSize;
    vec2 c = vec2(0.5 * s.x + 0.08 * s.x * sin(0.37 * u.t), 0.53 * s.y);
    vec2 d = (q - c) / vec2(0.18 * s.x, 0.36 * s.y);
    float body = 1.0 - smoothstep(0.72, 1.15, length(d));
    float headValue =
        1.0 - smoothstep(0.18, 0.42, length(q - (c - vec2(0.0, 0.25 * s.y))) / max(s.y, 1.0));
    return clamp(max(body, headValue) * 0.45, 0.0, 1.0);
}

float M(vec2 q) {
    if (u.hasMask == 0) return syntheticFigure(q);
    return texture(personMask, (clamp(q, vec2(0.0), u.frameSize - 1.0) + 0.5) / u.frameSize).r;
}

float E(vec2 q) {
    float r = max(1.0, 0.045 * u.haloRadius);
    float m = M(q);
    float e = max(max(abs(m - M(q + vec2(r, 0.0))), abs(m - M(q - vec2(r, 0.0)))),
                  max(abs(m - M(q + vec2(0.0, r))), abs(m - M(q - vec2(0.0, r)))));
    return smoothstep(0.03, 0.28, e);
}

// At density 0 no row carries sparks (the smoothstep's edges would meet).
float sparkGate(float x) {
    return u.sparkDensity > 0.0 ? smoothstep(1.0 - u.sparkDensity, 1.0, x) : 0.0;
}

void silhouetteBurnField() {
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= int(u.frameSize.x) || id.y >= int(u.frameSize.y)) return;
    vec2 p = vec2(id);
    float m = M(p);
    float edge = E(p);

    float near = 0.0;
    for (int i = 1; i <= 5; ++i) {
        float ri = u.haloRadius * float(i) / 5.0;
        near += exp(-0.48 * float(i)) * (M(p + vec2(ri, 0.0)) + M(p - vec2(ri, 0.0)) +
                                         M(p + vec2(0.0, ri)) + M(p - vec2(0.0, ri)));
    }
    near = clamp(near / 2.95, 0.0, 1.0);
    float halo = max(near - 0.55 * m, 0.0);
    halo = pow(clamp(halo + edge * u.edgeGain * 0.35, 0.0, 1.0), 1.15);

    float k = 1.0 / max(u.unit, 0.01);
    float travel = u.t * u.sparkSpeed * 170.0;
    float len = max(u.sparkLength, 1.0);
    float spark = 0.0;
    for (int i = 1; i <= 10; ++i) {
        float f = float(i) / 10.0;
        float dx = f * len;
        float jitter = (hash21(vec2(floor(0.31 * k * p.y), float(i))) - 0.5) * 7.0 * u.unit;
        float row = floor((p.y + jitter) * k * 0.45);
        float gateA = hash21(vec2(floor((p.x - dx + travel * u.unit) * k / 38.0), row));
        float gateB = hash21(vec2(floor((p.x + dx - travel * u.unit) * k / 38.0), row + 19.0));
        float gate = sparkGate(max(gateA, gateB));
        // A closed gate adds nothing: the ten mask reads of the two edges are skipped.
        if (gate > 0.0) {
            spark += max(E(p - vec2(dx, jitter)), E(p + vec2(dx, jitter))) * gate * exp(-3.2 * f);
        }
    }
    spark = clamp(spark, 0.0, 1.0);

    float beat = 0.7 + 0.6 * u.beatPulse;
    float burn = (halo * u.burnStrength + spark * u.sparkStrength) * beat;
    float core = pow(clamp(m, 0.0, 1.0), 1.7) * u.coreLight * (0.65 + 0.7 * u.beatPulse);
    vec3 hot = normalize(max(u.hue.rgb, vec3(0.001)));
    vec3 colour = mix(hot, vec3(1.0, 0.96, 0.86), clamp(0.7 * edge + 0.85 * spark + core, 0.0, 1.0)) *
                  (burn + core) * u.brightness;
    imageStore(target, id, vec4(colour, clamp(max(colour.r, max(colour.g, colour.b)), 0.0, 1.0)));
}
)";

}  // namespace

SilhouetteBurnFieldVisualizer::SilhouetteBurnFieldVisualizer()
    : ComputeVisualizer("viz-silhouette-burn-field", "Silhouette Burn Field",
                        VisualizerBlend::screen) {}

std::vector<TunableParameter> SilhouetteBurnFieldVisualizer::parameters() {
    // A pixel length supplies its own list of entries, so the halo's list starts the whole and the
    // others are appended, in the order they are to be listed.
    std::vector<TunableParameter> list =
        haloRadiusValue_.parameters("haloRadius", "Halo Radius", {4, 180}, "%.0f");
    list.push_back(plainParameter("edgeGain", "Edge Gain", {0, 6}, 1.55, edgeGain_));
    list.push_back(plainParameter("burnStrength", "Burn Strength", {0, 4}, 0.92, burnStrength_));
    list.push_back(plainParameter("coreLight", "Core Light", {0, 2}, 0.18, coreLight_));
    list.push_back(plainParameter("sparkStrength", "Spark Strength", {0, 4}, 0.72, sparkStrength_));
    for (auto& p : sparkLengthValue_.parameters("sparkLength", "Spark Length", {8, 360}, "%.0f")) {
        list.push_back(std::move(p));
    }
    // A gate opens where its hash exceeds 1 − density, so 0.38 lets through values above 0.62,
    // rising smoothly to full strength at 1.
    list.push_back(plainParameter("sparkDensity", "Spark Density", {0, 1}, 0.38, sparkDensity_));
    list.push_back(plainParameter("sparkSpeed", "Spark Speed", {0, 4}, 1.1, sparkSpeed_));
    list.push_back(plainParameter("brightness", "Brightness", {0, 4}, 1.05, brightness_));
    // Only the ratio of the three hues matters: the kernel normalises the colour, so halving all
    // of them changes nothing, and raises each channel to at least 0.001 first, so that black
    // doesn't divide by zero.
    list.push_back(plainParameter("hueR", "Hue R", {0, 1}, 1.0, hueR_));
    list.push_back(plainParameter("hueG", "Hue G", {0, 1}, 0.82, hueG_));
    list.push_back(plainParameter("hueB", "Hue B", {0, 1}, 0.38, hueB_));
    return list;
}

// The order of the parts is fixed: GLSL wants a function declared before its use, and the kernel
// calls hash21, which comes from the prelude.
std::string SilhouetteBurnFieldVisualizer::metalSource() const {
    // Built once per process: the head, the shared hash prelude, the kernel.
    static const std::string source =
        std::string(head) + std::string(ComputeHashPrelude::metalSource()) + body;
    return source;
}

bool SilhouetteBurnFieldVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    // The list names the members of the C++ record, padding included, and has to be kept in step
    // with both the struct and the block in the shader's head.
    const RecordField fields[] = {
        LUMETRA_RECORD_FIELD(Uniforms, frameSize),
        LUMETRA_RECORD_FIELD(Uniforms, t),
        LUMETRA_RECORD_FIELD(Uniforms, dt),
        LUMETRA_RECORD_FIELD(Uniforms, beatPulse),
        LUMETRA_RECORD_FIELD(Uniforms, haloRadius),
        LUMETRA_RECORD_FIELD(Uniforms, edgeGain),
        LUMETRA_RECORD_FIELD(Uniforms, burnStrength),
        LUMETRA_RECORD_FIELD(Uniforms, coreLight),
        LUMETRA_RECORD_FIELD(Uniforms, sparkStrength),
        LUMETRA_RECORD_FIELD(Uniforms, sparkLength),
        LUMETRA_RECORD_FIELD(Uniforms, sparkDensity),
        LUMETRA_RECORD_FIELD(Uniforms, sparkSpeed),
        LUMETRA_RECORD_FIELD(Uniforms, brightness),
        LUMETRA_RECORD_FIELD(Uniforms, unit),
        LUMETRA_RECORD_FIELD(Uniforms, _pad0),
        LUMETRA_RECORD_FIELD(Uniforms, hue),
        LUMETRA_RECORD_FIELD(Uniforms, hasMask),
        LUMETRA_RECORD_FIELD(Uniforms, _pad1),
        LUMETRA_RECORD_FIELD(Uniforms, _pad2),
        LUMETRA_RECORD_FIELD(Uniforms, _pad3),
    };
    // The uniform buffer is handed back through the last argument. tick() tests only the pipeline
    // before using both, so they have to succeed or fail as a pair.
    burnPipeline_ =
        makeUniformKernel(library, "SilhouetteBurnField", {.kernel = "silhouetteBurnField"},
                          {fields, sizeof(Uniforms)}, &uniforms_);
    return burnPipeline_ != nullptr;
}

void SilhouetteBurnFieldVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                                         const VisualizerFrame& frame, GPUDevice& device) {
    if (!burnPipeline_) {
        return;
    }
    // A null result is no failure here: the layer is still drawn, around the synthetic figure.
    std::shared_ptr<Texture> mask =
        renderMaskTexture(frame.personMask, frame.extent, device, commandBuffer);
    const double unit = frame.unitScale();
    // Zeroing the record first gives the padding and hue's fourth float a definite value, since
    // the upload below copies the raw bytes of the whole struct.
    Uniforms u{};
    u.frameSize[0] = float(target.width());
    u.frameSize[1] = float(target.height());
    u.t = float(frame.time);
    u.dt = deltaTime;
    u.beatPulse = float(frame.beatPulse());
    // Resolved on every frame, because the unit scale belongs to the frame. The kernel also takes
    // its edge distance from this radius, 0.045 * 34 = 1.53 pixels for a radius of 34, and never
    // less than 1.
    u.haloRadius = float(haloRadiusValue_.pixels(unit));
    u.edgeGain = float(edgeGain_);
    u.burnStrength = float(burnStrength_);
    u.coreLight = float(coreLight_);
    u.sparkStrength = float(sparkStrength_);
    u.sparkLength = float(sparkLengthValue_.pixels(unit));
    u.sparkDensity = float(sparkDensity_);
    u.sparkSpeed = float(sparkSpeed_);
    u.brightness = float(brightness_);
    // The kernel divides by this when it lays out the spark cells, with a floor of 0.01 against a
    // zero scale.
    u.unit = float(unit);
    u.hue[0] = float(hueR_);
    u.hue[1] = float(hueG_);
    u.hue[2] = float(hueB_);
    // The flag and the binding below must follow the same pointer: at 0 the kernel returns the
    // synthetic figure before it touches the sampler, which is why nothing need be bound then.
    u.hasMask = mask ? 1 : 0;
    // The record has to be complete by now, since later changes to u would not reach the dispatch.
    uniforms_->update(std::as_bytes(std::span(&u, 1)));
    uniforms_->bind(0);
    if (mask) {
        bindSampledTexture(0, *mask);
    }
    dispatchCompute(*burnPipeline_, target);
}

}  // namespace lumetra
