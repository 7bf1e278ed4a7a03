/*
 * Moves 48 balls on the GPU and draws the field they sum to. metalSource joins the GLSL pieces
 * into one text; setup builds both pipelines, checks the shader blocks against the C++ records and
 * fills the ball buffer. On a frame, tick uploads the uniforms, a compute pass places the balls
 * and writes their discs, and after a barrier a raster pass reads those discs. Only the base
 * positions accumulate from frame to frame; orbits are computed afresh from the time. A release
 * makes the next tick restore the initial layout.
 */
#include "Visualizers/MetaballFieldVisualizer.h"

#include "Platform/GPU/RecordLayout.h"
#include "Platform/GPU/RenderPass.h"
#include "Platform/Runtime/Log.h"
#include "Styles/PlainParameter.h"

#include <algorithm>
#include <span>
#include <string>

namespace lumetra {

namespace {

// Declarations that all stages share, so this text comes first in the source. Order and types must
// match the C++ Uniforms and Metaball, or setup fails its layout check. The two pads follow from
// std140: brightness and metaballCount end at byte 72, and a vec4 must start on a multiple of 16,
// so hueA sits at 80.
constexpr const char* records = R"(
layout(std140, binding = 1) uniform Uniforms {
    vec2 frameSize;
    vec2 centroidPx;
    float t;
    float dt;
    float beatPulse;
    float beatBoost;
    float orbitRadiusPx;
    float orbitSpeed;
    float ballRadius;
    float ballRadiusVar;
    float threshold;
    float smoothness;
    float maskInfluence;
    float maskPresent;
    float brightness;
    int metaballCount;
    int _pad0;
    int _pad1;
    vec4 hueA;
    vec4 hueB;
    vec4 hueC;
} u;
struct Metaball {
    vec2 basePos;
    vec2 pos;
    vec2 phase;
    vec2 freq;
    float radSeed;
    int hueIdx;
};
)";

constexpr const char* updateKernel = R"(
#ifdef LUMETRA_COMPUTE
layout(std430, binding = 0) buffer Metaballs { Metaball balls[]; };
layout(std430, binding = 3) writeonly buffer MetaballDiscs { vec4 discs[]; };

void metaballUpdate() {
    int id = int(gl_GlobalInvocationID.x);
    if (id >= u.metaballCount) return;
    Metaball b = balls[id];
    // A frame of no size has no centre to drift to (0 / 0 would leave the bases NaN for good).
    if (u.maskPresent > 0.5 && u.maskInfluence > 0.0 &&
        all(greaterThanEqual(u.frameSize, vec2(1.0)))) {
        float k = clamp(u.maskInfluence * u.dt * 0.6, 0.0, 0.5);
        b.basePos += (u.centroidPx / u.frameSize - b.basePos) * k;
    }
    vec2 amplitude = u.orbitRadiusPx / max(u.frameSize, vec2(1.0));
    float ax = sin(u.t * b.freq.x * u.orbitSpeed * 6.2831853 + b.phase.x);
    float ay = cos(u.t * b.freq.y * u.orbitSpeed * 6.2831853 + b.phase.y);
    b.pos = b.basePos + vec2(ax, ay) * amplitude;
    balls[id] = b;
    // The ball as the picture draws it: centre in pixels and r², then its hue.
    float beatScale = 1.0 + u.beatPulse * u.beatBoost;
    float r = max(u.ballRadius * (1.0 + (2.0 * b.radSeed - 1.0) * u.ballRadiusVar) * beatScale,
                  1.0);
    discs[2 * id] = vec4(b.pos * u.frameSize, r * r, 0.0);
    vec3 hue = b.hueIdx == 0 ? u.hueA.rgb : (b.hueIdx == 1 ? u.hueB.rgb : u.hueC.rgb);
    discs[2 * id + 1] = vec4(hue, 0.0);
}
#endif
)";

// Needs no vertex buffer: the two low bits of the vertex index pick the corner, so indices 0 to 3
// give (-1, -1), (1, -1), (-1, 1) and (1, 1), a strip over the whole target. In a 1920 × 1080
// frame, pixel runs from (0, 0) to (1920, 1080), the same space as the disc centres.
constexpr const char* vertexStage = R"(
#ifdef LUMETRA_VERTEX
out vec2 pixel;

void metaballVertex() {
    vec2 c = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
    // Clip y -1 lands on texel row 0, the top of the picture: pixels run from the top-left.
    pixel = (c * 0.5 + 0.5) * u.frameSize;
    gl_Position = vec4(c, 0.0, 1.0);
}
#endif
)";

// A ball adds r² / (d² + 1), about 1 at its own radius; the 1 keeps the centre from dividing by
// zero. With threshold 1.2 and smoothness 0.4 the surface fades in between field 0.8 and 1.6, so a
// lone ball of radius 60 begins to show about 67 px out and is full at about 47 px. Colour is the
// mean of the hues weighted by contribution, hence the early return when the weight is almost
// nothing. Glow starts at the threshold and reaches its cap of 1.5 at field 6.2.
constexpr const char* fragmentStage = R"(
#ifdef LUMETRA_FRAGMENT
in vec2 pixel;
layout(location = 0) out vec4 colour;

// What the update pass left of each ball for the picture, read as a uniform block: per ball
// its centre in pixels and r², then its hue.
layout(std140, binding = 2) uniform MetaballDiscs { vec4 discs[96]; };

// One ball's share. The balls are summed with constant indices (METABALL_SUM, written out by
// the host): a uniform block read at a constant offset is one load for all pixels, where
// llvmpipe reads a loop-indexed one pixel by pixel.
#define METABALL(i) { \
    vec4 disc = discs[2 * i]; \
    vec2 d = p - disc.xy; \
    float c = disc.z / (dot(d, d) + 1.0); \
    field += c; \
    colourSum += discs[2 * i + 1].rgb * c; \
    weight += c; \
}

void metaballFragment() {
    vec2 p = pixel;
    float field = 0.0;
    vec3 colourSum = vec3(0.0);
    float weight = 0.0;
    METABALL_SUM
    float surface = smoothstep(u.threshold - u.smoothness, u.threshold + u.smoothness, field);
    if (weight <= 0.00001) {
        colour = vec4(0.0);
        return;
    }
    vec3 rgb = colourSum / weight;
    float glow = clamp((field - u.threshold) * 0.3, 0.0, 1.5);
    // Not clamped: above Brightness 1 the float target holds values over 1.
    colour = vec4(rgb * (surface + glow) * u.brightness, surface * u.brightness);
}
#endif
)";

// The GLSL array length is a literal that cannot follow ballCount, so a changed count stops the
// build here until the block is resized: two vec4 per ball, 48 × 2 = 96.
static_assert(MetaballFieldVisualizer::ballCount * 2 == 96, "the fragment stage's disc block");

constexpr float pi = 3.1415925f;

// The finishing mix of MurmurHash3. Every step can be inverted, so different seeds give different
// results, and neighbouring seeds end up far apart.
std::uint32_t fmix32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x85ebca6bu;
    x ^= x >> 13;
    x *= 0xc2b2ae35u;
    x ^= x >> 16;
    return x;
}

// A value in [0, 1) from a seed; seeds wrap modulo 2^32.
float unitHash(std::uint32_t seed) {
    // Divided in double, which holds all 32 bits exactly; 2147483648 gives 0.5.
    return float(double(fmix32(seed)) / 4294967296.0);
}

// Fills one vec4 slot of the uniform block, without clamping. The reference to an array of four
// lets only a slot of that size compile.
void putHue(float (&slot)[4], double r, double g, double b) {
    slot[0] = float(r);
    slot[1] = float(g);
    slot[2] = float(b);
    slot[3] = 0;
}

}  // namespace

MetaballFieldVisualizer::MetaballFieldVisualizer()
    : ComputeVisualizer("viz-metaball-field", "Metaball Field", VisualizerBlend::additive) {}

// A pure function of the ball's index: each property has its own seed base and stride, so no
// random state is involved. Changing a constant or the ball count changes the starting picture or
// its size.
std::array<MetaballFieldVisualizer::Metaball, MetaballFieldVisualizer::ballCount>
MetaballFieldVisualizer::initialLayout() {
    std::array<Metaball, ballCount> balls{};
    for (std::uint32_t i = 0; i < std::uint32_t(ballCount); ++i) {
        Metaball& b = balls[i];
        // Bases start between 0.1 and 0.9 of the frame, which leaves a margin at the borders; a
        // hash of 0.5 lands in the middle.
        b.basePos[0] = 0.1f + 0.8f * unitHash(0x9e3779c4u + 7 * i);
        b.basePos[1] = 0.1f + 0.8f * unitHash(0x9e3779d0u + 13 * i);
        b.pos[0] = b.basePos[0];
        b.pos[1] = b.basePos[1];
        b.phase[0] = 2 * pi * unitHash(0x9e3779d8u + 17 * i);
        b.phase[1] = 2 * pi * unitHash(0x9e3779e2u + 19 * i);
        // The two axes get separate frequencies from 0.1 to 0.7, so a ball traces a wandering
        // curve rather than a closed circle. At orbit speed 0.3, a frequency of 0.5 makes 0.15
        // turns per unit of time.
        b.freq[0] = 0.1f + 0.6f * unitHash(0x9e3779eeu + 23 * i);
        b.freq[1] = 0.1f + 0.6f * unitHash(0x9e3779fcu + 29 * i);
        b.radSeed = unitHash(0x9e377a00u + 31 * i);
        // The cast truncates: a hash of 0.2 gives hue 0, 0.5 gives 1 and 0.9 gives 2.
        b.hueIdx = std::int32_t(3 * unitHash(0x9e377a12u + 37 * i));
    }
    return balls;
}

// The defaults given here repeat the member initialisers in the header; change both together, or a
// reset and a fresh instance will differ.
std::vector<TunableParameter> MetaballFieldVisualizer::parameters() {
    std::vector<TunableParameter> list;
    list.push_back(plainParameter("orbitRadius", "Orbit Radius", {0, 0.5}, 0.18, orbitRadius_));
    list.push_back(plainParameter("orbitSpeed", "Orbit Speed", {0, 2}, 0.3, orbitSpeed_));
    // The radius supplies its own list of parameters. The range-for keeps that temporary list
    // alive, so its elements can be moved out.
    for (auto& p : ballRadiusValue_.parameters("ballRadius", "Ball Radius", {10, 200}, "%.2f")) {
        list.push_back(std::move(p));
    }
    list.push_back(plainParameter("ballRadiusVar", "Radius Variance", {0, 1}, 0.4, ballRadiusVar_));
    list.push_back(plainParameter("threshold", "Threshold", {0.2, 4}, 1.2, threshold_));
    list.push_back(plainParameter("smoothness", "Smoothness", {0.05, 1.5}, 0.4, smoothness_));
    list.push_back(plainParameter("maskInfluence", "Mask Pull", {0, 3}, 0.9, maskInfluence_));
    list.push_back(plainParameter("beatPulse", "Beat Pulse", {0, 2}, 0.5, beatPulse_));
    list.push_back(plainParameter("brightness", "Brightness", {0, 4}, 1.5, brightness_));
    list.push_back(plainParameter("hueAR", "Hue A R", {0, 1}, 1.0, hueAR_));
    list.push_back(plainParameter("hueAG", "Hue A G", {0, 1}, 0.78, hueAG_));
    list.push_back(plainParameter("hueAB", "Hue A B", {0, 1}, 0.3, hueAB_));
    list.push_back(plainParameter("hueBR", "Hue B R", {0, 1}, 0.95, hueBR_));
    list.push_back(plainParameter("hueBG", "Hue B G", {0, 1}, 0.4, hueBG_));
    list.push_back(plainParameter("hueBB", "Hue B B", {0, 1}, 0.95, hueBB_));
    list.push_back(plainParameter("hueCR", "Hue C R", {0, 1}, 0.5, hueCR_));
    list.push_back(plainParameter("hueCG", "Hue C G", {0, 1}, 1.0, hueCG_));
    list.push_back(plainParameter("hueCB", "Hue C B", {0, 1}, 0.85, hueCB_));
    return list;
}

// METABALL_SUM becomes a single line, " METABALL(0) METABALL(1)" and so on to 47, closed by the
// newline that ends the directive. It may precede the definition of METABALL, since the macro is
// expanded only where the fragment stage uses it.
std::string MetaballFieldVisualizer::metalSource() const {
    std::string sum = "#define METABALL_SUM";
    for (int i = 0; i < ballCount; ++i) {
        sum += " METABALL(" + std::to_string(i) + ")";
    }
    return std::string(records) + updateKernel + vertexStage + sum + "\n" + fragmentStage;
}

// Returns false at the first step that fails. The disc buffer is created last, so after a failed
// first setup it is still null and tick draws nothing.
bool MetaballFieldVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    const RecordField uniformFields[] = {
        LUMETRA_RECORD_FIELD(Uniforms, frameSize),
        LUMETRA_RECORD_FIELD(Uniforms, centroidPx),
        LUMETRA_RECORD_FIELD(Uniforms, t),
        LUMETRA_RECORD_FIELD(Uniforms, dt),
        LUMETRA_RECORD_FIELD(Uniforms, beatPulse),
        LUMETRA_RECORD_FIELD(Uniforms, beatBoost),
        LUMETRA_RECORD_FIELD(Uniforms, orbitRadiusPx),
        LUMETRA_RECORD_FIELD(Uniforms, orbitSpeed),
        LUMETRA_RECORD_FIELD(Uniforms, ballRadius),
        LUMETRA_RECORD_FIELD(Uniforms, ballRadiusVar),
        LUMETRA_RECORD_FIELD(Uniforms, threshold),
        LUMETRA_RECORD_FIELD(Uniforms, smoothness),
        LUMETRA_RECORD_FIELD(Uniforms, maskInfluence),
        LUMETRA_RECORD_FIELD(Uniforms, maskPresent),
        LUMETRA_RECORD_FIELD(Uniforms, brightness),
        LUMETRA_RECORD_FIELD(Uniforms, metaballCount),
        LUMETRA_RECORD_FIELD(Uniforms, _pad0),
        LUMETRA_RECORD_FIELD(Uniforms, _pad1),
        LUMETRA_RECORD_FIELD(Uniforms, hueA),
        LUMETRA_RECORD_FIELD(Uniforms, hueB),
        LUMETRA_RECORD_FIELD(Uniforms, hueC),
    };
    // 64 threads in two groups; those past the ball count return at once.
    updatePipeline_ = makeUniformKernel(library, "MetaballField",
                                        {.kernel = "metaballUpdate", .localX = 32, .localY = 1},
                                        {uniformFields, sizeof(Uniforms)}, &uniforms_);
    if (!updatePipeline_) {
        return false;
    }
    // Blending is off because the pass draws one strip over a cleared target; the additive blend
    // named in the constructor concerns the finished layer.
    auto render =
        makeRenderPipeline(library, "metaballVertex", "metaballFragment", RenderBlend::off,
                           "MetaballField", "missing vertex/fragment shader");
    if (!render) {
        return false;
    }
    renderPipeline_ = std::move(render);
    const RecordField ballFields[] = {
        LUMETRA_RECORD_FIELD(Metaball, basePos), LUMETRA_RECORD_FIELD(Metaball, pos),
        LUMETRA_RECORD_FIELD(Metaball, phase),   LUMETRA_RECORD_FIELD(Metaball, freq),
        LUMETRA_RECORD_FIELD(Metaball, radSeed), LUMETRA_RECORD_FIELD(Metaball, hueIdx),
    };
    // The uniform block is checked in the render program and the ball records in the compute
    // program, the one that uses them. A mismatch fails setup instead of letting the shaders read
    // shifted fields.
    if (!recordLayoutMatches("MetaballField", renderPipeline_->program(),
                             {RecordBlock::Kind::uniform, "Uniforms"}, uniformFields,
                             sizeof(Uniforms)) ||
        // Only the update pass reads the records; the fragment stage reads the discs it derives.
        !recordLayoutMatches("MetaballField", *updatePipeline_,
                             {RecordBlock::Kind::storage, "Metaballs", "balls"}, ballFields,
                             sizeof(Metaball))) {
        return false;
    }
    const auto layout = initialLayout();
    metaballBuffer_ = std::make_unique<StorageBuffer>(sizeof(layout));
    if (metaballBuffer_->size() < sizeof(layout)) {
        Log::render.error("[MetaballField] failed to allocate metaball buffer");
        return false;
    }
    metaballBuffer_->update(std::as_bytes(std::span(layout)));
    // 32 bytes per ball: two vec4, the disc and its hue. It needs no initial contents, since the
    // update pass writes all 48 entries before the picture reads them.
    discBuffer_ = std::make_unique<StorageBuffer>(std::size_t(ballCount) * 32);
    return true;
}

void MetaballFieldVisualizer::tick(CommandBuffer&, Texture& target, const VisualizerFrame& frame,
                                   GPUDevice&) {
    if (!metaballBuffer_ || !discBuffer_ || !updatePipeline_ || !renderPipeline_) {
        return;
    }
    // Runs before the dispatch, so the first frame after a release moves balls from their starting
    // bases and not from wherever the mask pull had left them.
    if (needsLayout_) {
        const auto layout = initialLayout();
        metaballBuffer_->update(std::as_bytes(std::span(layout)));
        needsLayout_ = false;
    }
    const float width = float(frame.extent.width);
    const float height = float(frame.extent.height);
    Uniforms u{};
    u.frameSize[0] = width;
    u.frameSize[1] = height;
    u.centroidPx[0] = width * 0.5f;
    u.centroidPx[1] = height * 0.5f;
    u.t = float(frame.time);
    u.dt = deltaTime;
    u.beatPulse = float(frame.beatPulse());
    u.beatBoost = float(beatPulse_);
    // The shorter side sets the orbit, so the balls swing equally far in landscape and portrait:
    // 0.18 of 1080 is 194.4 px either way.
    u.orbitRadiusPx = std::min(width, height) * float(orbitRadius_);
    u.orbitSpeed = float(orbitSpeed_);
    u.ballRadius = float(ballRadiusValue_.pixels(frame.unitScale()));
    u.ballRadiusVar = float(ballRadiusVar_);
    u.threshold = float(threshold_);
    u.smoothness = float(smoothness_);
    u.maskInfluence = float(maskInfluence_);
    u.maskPresent = frame.personMask ? 1 : 0;
    u.brightness = float(brightness_);
    u.metaballCount = ballCount;
    putHue(u.hueA, hueAR_, hueAG_, hueAB_);
    putHue(u.hueB, hueBR_, hueBG_, hueBB_);
    putHue(u.hueC, hueCR_, hueCG_, hueCB_);
    uniforms_->update(std::as_bytes(std::span(&u, 1)));
    // The slots must equal the binding numbers in the GLSL. The disc buffer is bound twice: as
    // storage 3 for the compute pass to write and as uniform block 2 for the fragment stage to
    // read.
    uniforms_->bind(1);
    metaballBuffer_->bind(0);
    discBuffer_->bind(3);
    discBuffer_->bindAsUniform(2);
    // Two groups of 32 threads cover up to 64 balls; a larger ballCount needs more groups, which
    // the static_assert does not check.
    dispatchComputeGroups(*updatePipeline_, 2);
    // Must stay between dispatch and draw: without it the raster pass could read discs that the
    // compute pass has not finished writing.
    storageBarrier();
    RenderPass pass(clearingRenderPass(target));
    if (pass.isActive()) {
        pass.drawTriangleStrip(*renderPipeline_, 4);
    }
}

}  // namespace lumetra
