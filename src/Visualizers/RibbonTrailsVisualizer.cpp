/*
 * Simulates ribbons on the GPU and draws them as tapering, additively blended strips. Each tick
 * uploads one uniform record, moves every ribbon's head, lets the chain of segments behind it
 * follow, and draws the chains straight from the storage buffers the kernels wrote. Those buffers
 * hold the whole simulation state; the CPU keeps just the last extent and a flag that asks for a
 * fresh start. The passes depend on each other's writes, so their order and the barriers between
 * them matter.
 */
#include "Visualizers/RibbonTrailsVisualizer.h"

#include "Platform/Runtime/Log.h"
#include "Styles/TunableParameterList.h"
#include "Visualizers/SwarmFlowShader.h"

#include <algorithm>

namespace lumetra {

namespace {

constexpr std::string_view tag = "Ribbons";

// Shared by all stages, and mirrored by the C++ records. Under std430 a Ribbon takes 48 bytes: hue
// starts at 16, phase at 32, and three floats pad the tail because the vec4 forces a 16-byte
// stride. A segment takes 8. In Uniforms the vec2 and the fourteen floats fill 64 bytes, which
// puts hueA on the 16-byte boundary std140 requires.
constexpr const char* records = R"(
struct Ribbon { vec2 headPos; vec2 headVel; vec4 hue; float phase; float _pad0; float _pad1;
                float _pad2; };
struct RibbonSegment { vec2 pos; };
layout(std430, binding = 0) buffer Ribbons { Ribbon ribbons[]; };
layout(std430, binding = 1) buffer Segments { RibbonSegment segments[]; };
layout(std140, binding = 2) uniform Uniforms {
    vec2 frameSize;
    float t; float dt; float beatPulse; float beatPunch; float maskInfluence; float maskAttract;
    float curlScale; float curlSpeed; float damping; float chaseRate; float ribbonWidth;
    float brightness; float _pad0; float _pad1;
    vec4 hueA; vec4 hueB;
    int ribbonCount; int segmentsPerRibbon; int initFlag; int _pad2;
} u;
)";

// Ribbon id owns the segments from id * segmentsPerRibbon on, with the head at the first one. No
// kernel invocation touches another ribbon's range, so the ribbons can be updated in parallel
// without locking. Positions are in pixels of the frame. The defines keep each stage's inputs and
// outputs out of the others.
constexpr const char* stages = R"(
#ifdef LUMETRA_COMPUTE
layout(binding = 0) uniform sampler2D maskSampler;

void setChain(int base, vec2 pos) {
    for (int s = 0; s < u.segmentsPerRibbon; ++s) segments[base + s].pos = pos;
}

void ribbonsUpdate() {
    int id = int(gl_GlobalInvocationID.x);
    if (id >= u.ribbonCount) return;
    int base = id * u.segmentsPerRibbon;
    Ribbon r = ribbons[id];
    float fid = float(id);
    if (u.initFlag != 0) {
        float h1 = hash11(fid * 0.0123 + 1.7);
        float h2 = hash11(fid * 0.0237 + 0.5);
        float h3 = hash11(fid * 0.0451 + 9.1);
        float h4 = hash11(fid * 0.0617 + 3.3);
        r.headPos = vec2(h1, h2) * u.frameSize;
        r.headVel = vec2(cos(h4 * 6.2831853), sin(h4 * 6.2831853)) * 30.0;
        r.hue = vec4(mix(u.hueA.rgb, u.hueB.rgb, h3), 0.0);
        r.phase = h4;
        ribbons[id] = r;
        setChain(base, r.headPos);
        return;
    }
    vec2 force = curlNoise(r.headPos * u.curlScale + u.curlSpeed * u.t * vec2(0.30, 0.41)) * 260.0;
    if (u.maskInfluence > 0.0) {
        force += maskForce(maskSampler, r.headPos, u.frameSize, u.maskAttract, 4200.0,
                           u.maskInfluence);
    }
    vec2 toCenter = u.frameSize * 0.5 - r.headPos;
    force += (-toCenter / max(length(toCenter), 1.0)) * u.beatPulse * u.beatPunch * 240.0;
    float twirl = (r.phase - 0.5) * 1.4 * u.dt;
    float c = cos(twirl);
    float s = sin(twirl);
    vec2 v = r.headVel;
    r.headVel = vec2(c * v.x - s * v.y, s * v.x + c * v.y);
    r.headVel = (r.headVel + force * u.dt) * u.damping;
    r.headPos += r.headVel * u.dt;
    bool nearEdge = r.headPos.x < 4.0 || r.headPos.x > u.frameSize.x - 4.0 ||
                    r.headPos.y < 4.0 || r.headPos.y > u.frameSize.y - 4.0;
    if (length(r.headVel) < 8.0 && nearEdge) {
        float k = fid + u.t * 0.31;
        r.headPos = vec2(hash11(k * 0.011), hash11(k * 0.023)) * u.frameSize;
        float turn = hash11(k * 0.077) * 6.2831853;
        r.headVel = vec2(cos(turn), sin(turn)) * 40.0;
        setChain(base, r.headPos);
    } else {
        if (r.headPos.x < 0.0) r.headPos.x += u.frameSize.x;
        else if (r.headPos.x >= u.frameSize.x) r.headPos.x -= u.frameSize.x;
        if (r.headPos.y < 0.0) r.headPos.y += u.frameSize.y;
        else if (r.headPos.y >= u.frameSize.y) r.headPos.y -= u.frameSize.y;
    }
    segments[base].pos = r.headPos;
    ribbons[id] = r;
}

void ribbonsPropagate() {
    int id = int(gl_GlobalInvocationID.x);
    if (id >= u.ribbonCount) return;
    int base = id * u.segmentsPerRibbon;
    float alpha = 1.0 - exp(-u.chaseRate * u.dt);
    vec2 prev = segments[base].pos;
    for (int s = 1; s < u.segmentsPerRibbon; ++s) {
        vec2 pos = mix(segments[base + s].pos, prev, alpha);
        segments[base + s].pos = pos;
        prev = pos;
    }
}
#endif

#ifdef LUMETRA_VERTEX
LUMETRA_VARYING vec3 color;
LUMETRA_VARYING float alpha;
LUMETRA_VARYING float edge;
void ribbonsVertex() {
    int S = u.segmentsPerRibbon;
    int base = gl_InstanceID * S;
    int segIdx = min(gl_VertexID / 2, S - 1);
    int side = gl_VertexID % 2;
    vec2 here = segments[base + segIdx].pos;
    vec2 fwd;
    vec2 back;
    if (segIdx == 0) {
        fwd = here;
        back = segments[base + 1].pos;
    } else if (segIdx == S - 1) {
        fwd = segments[base + S - 2].pos;
        back = here;
    } else {
        fwd = segments[base + segIdx - 1].pos;
        back = segments[base + segIdx + 1].pos;
    }
    vec2 tangent = fwd - back;
    float len = length(tangent);
    vec2 normal = len > 0.0001 ? vec2(-tangent.y, tangent.x) / len : vec2(0.0, 1.0);
    float tNorm = float(segIdx) / float(max(S - 1, 1));
    float w = 1.0 - tNorm;
    float halfW = u.ribbonWidth * 0.5 * w * (0.5 + 0.5 * w);
    float sideSign = side == 0 ? -1.0 : 1.0;
    vec2 world = here + normal * halfW * sideSign;
    // Texel row 0 (the top) is at clip y -1 here.
    gl_Position = vec4(world / u.frameSize * 2.0 - 1.0, 0.0, 1.0);
    color = ribbons[gl_InstanceID].hue.rgb;
    alpha = (1.0 - 0.85 * tNorm) * u.brightness;
    edge = sideSign;
}
#endif

#ifdef LUMETRA_FRAGMENT
LUMETRA_VARYING vec3 color;
LUMETRA_VARYING float alpha;
LUMETRA_VARYING float edge;
layout(location = 0) out vec4 fragColor;
void ribbonsFragment() {
    float across = 1.0 - abs(edge);
    float a = across * across * alpha;
    fragColor = vec4(color * a, a);
}
#endif
)";

}  // namespace

// A count of zero or less becomes 1, so the buffer sizes do not wrap when cast to size_t and there
// is at least one group to dispatch.
RibbonTrailsVisualizer::RibbonTrailsVisualizer(int ribbons)
    : ComputeVisualizer("viz-ribbons", "Ribbon Trails", VisualizerBlend::additive),
      ribbonCount(std::max(ribbons, 1)) {}

std::vector<TunableParameter> RibbonTrailsVisualizer::parameters() {
    return TunableParameterList()
        .value("curlScale", "Curl Scale", {0.0008, 0.02}, 0.003, "%.4f", curlScale)
        .value("curlSpeed", "Curl Speed", {0, 3}, 0.5, "%.2f", curlSpeed)
        .value("maskInfluence", "Mask Force", {0, 3}, 1.0, "%.2f", maskInfluence)
        .value("maskAttract", "Attract / Orbit", {0, 1}, 0.6, "%.2f", maskAttract)
        .value("damping", "Head Damping", {0.85, 0.995}, 0.965, "%.2f", damping)
        .value("chaseRate", "Tail Chase", {1, 30}, 8, "%.2f", chaseRate)
        .value("ribbonWidth", "Ribbon Width", {0.5, 20}, 4, "%.2f", ribbonWidth)
        .value("brightness", "Brightness", {0, 3}, 1.6, "%.2f", brightness)
        .value("beatPunch", "Beat Punch", {0, 1}, 0.4, "%.2f", beatPunch)
        .value("hueA_R", "Hue A R", {0, 1}, 1.0, "%.2f", hueA_R)
        .value("hueA_G", "Hue A G", {0, 1}, 0.78, "%.2f", hueA_G)
        .value("hueA_B", "Hue A B", {0, 1}, 0.3, "%.2f", hueA_B)
        .value("hueB_R", "Hue B R", {0, 1}, 0.95, "%.2f", hueB_R)
        .value("hueB_G", "Hue B G", {0, 1}, 0.4, "%.2f", hueB_G)
        .value("hueB_B", "Hue B B", {0, 1}, 0.95, "%.2f", hueB_B)
        .take();
}

// The order matters, since GLSL needs declarations before their use: the stages read the records
// and call hash11, curlNoise and maskForce, which neither of the two strings here defines.
std::string RibbonTrailsVisualizer::metalSource() const {
    std::string source = records;
    source += SwarmFlowShader::metalSource();
    source += stages;
    return source;
}

bool RibbonTrailsVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    using R = Uniforms;
    // Used twice, for the head kernel here and for the render program below, as each is a
    // separately linked program.
    const RecordField uniformFields[] = {LUMETRA_RECORD_FIELD(R, frameSize),
                                         LUMETRA_RECORD_FIELD(R, t),
                                         LUMETRA_RECORD_FIELD(R, dt),
                                         LUMETRA_RECORD_FIELD(R, beatPulse),
                                         LUMETRA_RECORD_FIELD(R, beatPunch),
                                         LUMETRA_RECORD_FIELD(R, maskInfluence),
                                         LUMETRA_RECORD_FIELD(R, maskAttract),
                                         LUMETRA_RECORD_FIELD(R, curlScale),
                                         LUMETRA_RECORD_FIELD(R, curlSpeed),
                                         LUMETRA_RECORD_FIELD(R, damping),
                                         LUMETRA_RECORD_FIELD(R, chaseRate),
                                         LUMETRA_RECORD_FIELD(R, ribbonWidth),
                                         LUMETRA_RECORD_FIELD(R, brightness),
                                         LUMETRA_RECORD_FIELD(R, _pad0),
                                         LUMETRA_RECORD_FIELD(R, _pad1),
                                         LUMETRA_RECORD_FIELD(R, hueA),
                                         LUMETRA_RECORD_FIELD(R, hueB),
                                         LUMETRA_RECORD_FIELD(R, ribbonCount),
                                         LUMETRA_RECORD_FIELD(R, segmentsPerRibbon),
                                         LUMETRA_RECORD_FIELD(R, initFlag),
                                         LUMETRA_RECORD_FIELD(R, _pad2)};
    // On the init flag ribbonsUpdate derives position, velocity, hue and phase from hashes of the
    // ribbon's index, so a restart gives the same layout for the same extent. Otherwise it adds
    // noise, mask and beat forces, turns the velocity by a small angle set by phase, damps it and
    // moves the head. A head slower than 8 within 4 pixels of an edge respawns elsewhere with its
    // whole chain collapsed onto it, so no strip stretches back to the old place.
    headPipeline = makeUniformKernel(
        library, tag,
        {.kernel = "ribbonsUpdate", .failure = "head PSO failed: ", .localX = 32, .localY = 1},
        {uniformFields, sizeof(Uniforms)}, &uniforms);
    // Each segment moves towards the already updated one before it, by 1 - exp(-chaseRate * dt).
    // At rate 8 and a dt of 1/60 that is about 0.125. The exponential keeps the fraction below 1
    // for long frames, and makes the chase depend on elapsed time, whereas damping is a plain
    // factor per update.
    propagatePipeline = headPipeline ? makeKernel(library, tag,
                                                  {.kernel = "ribbonsPropagate",
                                                   .failure = "propagate PSO failed: ",
                                                   .localX = 32,
                                                   .localY = 1})
                                     : nullptr;
    // Catches a failure of either kernel, because the second is left null when the first is
    // missing.
    if (!propagatePipeline) {
        return false;
    }
    renderPipeline =
        makeRenderPipeline(library, "ribbonsVertex", "ribbonsFragment", RenderBlend::additive, tag,
                           "missing vertex/fragment shader");
    if (!renderPipeline) {
        return false;
    }
    // Sized by ribbon and segment count alone, so a change of extent needs no new buffers. The
    // cast comes first to keep the multiplication in size_t.
    ribbonBuffer = std::make_unique<StorageBuffer>(std::size_t(ribbonCount) * sizeof(Ribbon));
    segmentBuffer = std::make_unique<StorageBuffer>(std::size_t(ribbonCount) * segmentsPerRibbon *
                                                    sizeof(RibbonSegment));
    // A failed allocation shows up as a size that differs from the one asked for.
    if (ribbonBuffer->size() != std::size_t(ribbonCount) * sizeof(Ribbon) ||
        segmentBuffer->size() !=
            std::size_t(ribbonCount) * segmentsPerRibbon * sizeof(RibbonSegment)) {
        Log::render.error("[{}] failed to allocate buffers", tag);
        return false;
    }
    const RecordField ribbonFields[] = {
        LUMETRA_RECORD_FIELD(Ribbon, headPos), LUMETRA_RECORD_FIELD(Ribbon, headVel),
        LUMETRA_RECORD_FIELD(Ribbon, hue),     LUMETRA_RECORD_FIELD(Ribbon, phase),
        LUMETRA_RECORD_FIELD(Ribbon, _pad0),   LUMETRA_RECORD_FIELD(Ribbon, _pad1),
        LUMETRA_RECORD_FIELD(Ribbon, _pad2)};
    const RecordField segmentFields[] = {LUMETRA_RECORD_FIELD(RibbonSegment, pos)};
    using Block = RecordBlock;
    // The records are copied to the GPU as raw bytes, so an offset that differs between C++ and
    // GLSL would scramble values without an error. The storage blocks are checked on the head
    // program because ribbonsUpdate uses both of them.
    if (!recordLayoutMatches(tag, renderPipeline->program(),
                             Block{Block::Kind::uniform, "Uniforms"}, uniformFields,
                             sizeof(Uniforms)) ||
        !recordLayoutMatches(tag, *headPipeline, Block{Block::Kind::storage, "Ribbons", "ribbons"},
                             ribbonFields, sizeof(Ribbon)) ||
        !recordLayoutMatches(tag, *headPipeline,
                             Block{Block::Kind::storage, "Segments", "segments"}, segmentFields,
                             sizeof(RibbonSegment))) {
        return false;
    }
    return true;
}

void RibbonTrailsVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                                  const VisualizerFrame& frame, GPUDevice& device) {
    if (!ribbonBuffer || !segmentBuffer || !headPipeline || !propagatePipeline || !renderPipeline) {
        return;
    }
    Size extent{frame.extent.width, frame.extent.height};
    // Head positions are in pixels of the old extent, so a new one restarts the simulation instead
    // of rescaling it.
    if (extent != lastExtent) {
        lastExtent = extent;
        simInited = false;
    }
    Uniforms u{};
    u.frameSize = {float(extent.width), float(extent.height)};
    u.t = float(frame.time);
    u.dt = deltaTime;
    u.beatPulse = float(frame.beatPulse());
    u.beatPunch = float(beatPunch);
    u.maskInfluence = float(maskInfluence);
    // Maps the slider's 0 to 1 onto -1 to 1, so that 0.5 is neutral and the default 0.6 gives 0.2.
    u.maskAttract = float(2 * maskAttract - 1);
    u.curlScale = float(curlScale);
    u.curlSpeed = float(curlSpeed);
    u.damping = float(damping);
    u.chaseRate = float(chaseRate);
    u.ribbonWidth = float(ribbonWidth);
    u.brightness = float(brightness);
    u.hueA = {float(hueA_R), float(hueA_G), float(hueA_B), 0};
    u.hueB = {float(hueB_R), float(hueB_G), float(hueB_B), 0};
    u.ribbonCount = ribbonCount;
    u.segmentsPerRibbon = segmentsPerRibbon;
    // The flag has to be read before simInited is set, and is raised for a single tick. In that
    // tick the update kernel only places the ribbons; the propagate pass still runs but changes
    // nothing, since all segments of a chain coincide.
    u.initFlag = simInited ? 0 : 1;
    simInited = true;
    // This one binding serves both kernels and the draw, so it must come before all of them.
    bindRecord(*uniforms, u, 2);

    auto mask = renderMaskTexture(frame.personMask, frame.extent, device, commandBuffer);
    ribbonBuffer->bind(0);
    segmentBuffer->bind(1);
    // The kernel samples the mask whenever maskInfluence is above zero, whether or not this frame
    // has one, so the unit needs a texture in either case.
    bindSampledTexture(0, maskOrBlank(mask));
    // 7 groups of 32 for the 200 ribbons.
    dispatchComputeGroups(*headPipeline, (ribbonCount + 31) / 32);
    // The propagate kernel starts from the head segments that the update has just written.
    storageBarrier();
    // Rounding up covers a partly filled last group: 200 ribbons give 231 / 32 = 7 groups, or 224
    // invocations, and the 24 surplus ones return at the index check. The 32 must equal localX in
    // setup.
    dispatchComputeGroups(*propagatePipeline, (ribbonCount + 31) / 32);
    // The vertex stage reads positions and hues from the same buffers.
    storageBarrier();
    // The target is cleared each frame; the trails come from the stored chains, not from earlier
    // pictures.
    RenderPass pass(clearingRenderPass(target));
    // One instance per ribbon, two vertices per segment, set apart along the normal. At width 4
    // the half width is 2 at the head, 0.75 midway and 0 at the tail, while alpha falls to 15%.
    // The fragment stage fades the colour to nothing at both long edges. There must be at least
    // two segments, as the head takes its direction from the second.
    pass.drawTriangleStrip(*renderPipeline, 2 * segmentsPerRibbon, ribbonCount);
    pass.end();
}

}  // namespace lumetra
