/*
 * Simulates a flock of agents in a GPU buffer and draws each one as an oriented soft stroke into a
 * picture that persists between frames. `metalSource` assembles the shader text, `setup` builds
 * the pipelines and buffers from it and checks that the C++ records match the shader's, and `tick`
 * fills the uniforms and hands everything to the shared swarm painter. Agent positions live only
 * in the GPU buffer, so the first tick has the update kernel seed them. The record structs in the
 * header and the shader declarations here describe the same bytes and must be edited together.
 */
#include "Visualizers/BrushFlockVisualizer.h"

#include "Platform/Runtime/Log.h"
#include "Styles/TunableParameterList.h"
#include "Visualizers/SwarmFlowShader.h"

#include <algorithm>

namespace lumetra {

namespace {

constexpr std::string_view tag = "BrushFlock";

// An agent takes 32 bytes: three vec2 and two floats. In the uniforms, `frameSize` and the 14
// floats after it, `_pad0` included, fill exactly 64 bytes, so `ink` starts on the 16-byte
// boundary that std140 demands of a vec4. A new scalar before `ink` should use up padding or keep
// that alignment.
constexpr const char* records = R"(
struct Agent { vec2 pos; vec2 vel; vec2 heading; float life; float seed; };
layout(std430, binding = 0) buffer Agents { Agent agents[]; };
layout(std140, binding = 1) uniform Uniforms {
    vec2 frameSize;
    float t; float dt; float beatPulse; float curlScale; float curlSpeed; float maskInfluence;
    float maskAttract; float damping; float headingSmooth; float strokeLength; float strokeWidth;
    float velToLength; float brightness; float _pad0;
    vec4 ink;
    float beatRespawn; int agentCount; int initFlag; float _pad1; float _pad2; float _pad3;
} u;
)";

// Life falls by 0.12 a second, so a life of 0.6 lasts 5 seconds. On a strong beat an agent also
// respawns if its hash is below beatRespawn × dt × 6, which is 0.03 at the default and 60 frames a
// second. A stroke is invisible at life 1 or more, full from 0.75 down to 0.15 and gone at 0, so
// an agent reborn with 1.2 stays hidden for about 1.7 seconds. Its half length is (strokeLength +
// speed × velToLength) scaled by the seed: at speed 20 and seed 0.5, (9 + 10) × 1 = 19 pixels.
constexpr const char* stages = R"(
#ifdef LUMETRA_COMPUTE
layout(binding = 0) uniform sampler2D maskSampler;

vec2 unitVector(float turn) { return vec2(cos(turn * 6.28318), sin(turn * 6.28318)); }

void brushFlockUpdate() {
    uint id = gl_GlobalInvocationID.x;
    if (id >= uint(u.agentCount)) return;
    Agent a = agents[id];
    float fid = float(id);
    if (u.initFlag != 0) {
        a.pos = vec2(hash11(fid * 0.0123), hash11(fid * 0.0237 + 0.5)) * u.frameSize;
        a.vel = vec2(0.0);
        a.heading = unitVector(hash11(fid * 0.0411 + 0.31));
        a.life = 0.4 + hash11(fid * 0.077) * 0.6;
        a.seed = hash11(fid * 0.13 + 7.7);
        agents[id] = a;
        return;
    }
    a.life -= u.dt * 0.12;
    if (a.life <= 0.0 ||
        (u.beatPulse > 0.85 && hash11(a.seed * 1731.7 + u.t * 0.91) < u.beatRespawn * u.dt * 6.0)) {
        float k = fid + u.t * 0.27;
        a.pos = vec2(hash11(k * 0.011), hash11(k * 0.023)) * u.frameSize;
        a.vel = vec2(0.0);
        a.heading = unitVector(hash11(k * 0.041 + 0.31));
        a.life = 0.6 + hash11(k * 0.077) * 0.6;
        a.seed = hash11(k * 0.13);
    }
    vec2 f = curlNoise(a.pos * u.curlScale + u.curlSpeed * u.t * vec2(0.30, 0.41)) * 200.0;
    float swirl = (a.seed - 0.5) * 1.4;
    vec2 force = vec2(f.x * cos(swirl) - f.y * sin(swirl), f.x * sin(swirl) + f.y * cos(swirl));
    if (u.maskInfluence > 0.0) {
        force += maskForce(maskSampler, a.pos, u.frameSize, u.maskAttract, 4000.0,
                           u.maskInfluence);
    }
    a.vel = (a.vel + force * u.dt) * u.damping;
    a.pos += a.vel * u.dt;
    float speed = length(a.vel);
    if (speed > 0.001) {
        float k = clamp(u.headingSmooth, 0.0, 0.99);
        vec2 h = a.heading * k + (a.vel / speed) * (1.0 - k);
        if (length(h) > 0.0001) a.heading = normalize(h);
    }
    if (a.pos.x < 0.0) a.pos.x += u.frameSize.x;
    else if (a.pos.x >= u.frameSize.x) a.pos.x -= u.frameSize.x;
    if (a.pos.y < 0.0) a.pos.y += u.frameSize.y;
    else if (a.pos.y >= u.frameSize.y) a.pos.y -= u.frameSize.y;
    agents[id] = a;
}

#endif

#ifdef LUMETRA_VERTEX
LUMETRA_VARYING vec2 uv;
LUMETRA_VARYING float life;
LUMETRA_VARYING float seed;
void brushFlockVertex() {
    Agent a = agents[gl_InstanceID];
    int v = gl_VertexID;
    vec2 c = vec2(float(v & 1) * 2.0 - 1.0, float(v >> 1) * 2.0 - 1.0);
    float halfLen = (u.strokeLength + length(a.vel) * u.velToLength) * (0.7 + 0.6 * a.seed);
    float halfWid = u.strokeWidth * (0.7 + 0.5 * a.seed);
    vec2 along = a.heading;
    vec2 perp = vec2(-along.y, along.x);
    vec2 world = a.pos + along * c.x * halfLen + perp * c.y * halfWid;
    // Texel row 0 (the top) is at clip y -1 here.
    gl_Position = vec4(world / u.frameSize * 2.0 - 1.0, 0.0, 1.0);
    uv = c;
    life = a.life;
    seed = a.seed;
}
#endif

#ifdef LUMETRA_FRAGMENT
LUMETRA_VARYING vec2 uv;
LUMETRA_VARYING float life;
LUMETRA_VARYING float seed;
layout(location = 0) out vec4 fragColor;
void brushFlockFragment() {
    float perpFalloff = exp(-uv.y * uv.y * 5.0);
    float alongFalloff = 1.0 - smoothstep(0.6, 1.0, abs(uv.x));
    float trail = mix(1.4, 0.7, smoothstep(-1.0, 1.0, uv.x));
    float lifeShape = smoothstep(0.0, 0.15, life) * smoothstep(0.0, 0.25, 1.0 - life);
    float a = clamp(perpFalloff * alongFalloff * trail * lifeShape * u.brightness, 0.0, 1.0);
    vec3 color = u.ink.rgb * (0.85 + 0.3 * seed);
    fragColor = vec4(color * a, a);
}
#endif
)";

}  // namespace

// A count of zero or less becomes one agent, so the storage buffer is never asked for zero bytes.
BrushFlockVisualizer::BrushFlockVisualizer(int agents)
    : ComputeVisualizer("viz-brush-flock", "Brush Flock", VisualizerBlend::sourceOver),
      agentCount(std::max(agents, 1)) {}

// Damping stops at 0.995 because at 1 nothing would bleed off the velocity that the forces add. At
// the default decay of 0.92 a stroke keeps about 43% of its strength after ten frames.
std::vector<TunableParameter> BrushFlockVisualizer::parameters() {
    return TunableParameterList()
        .value("curlScale", "Curl Scale", {0.0008, 0.02}, 0.0035, "%.4f", curlScale)
        .value("curlSpeed", "Curl Speed", {0, 3}, 0.5, "%.2f", curlSpeed)
        .value("maskInfluence", "Mask Force", {0, 3}, 1.2, "%.2f", maskInfluence)
        .value("maskAttract", "Attract / Orbit", {0, 1}, 0.5, "%.2f", maskAttract)
        .value("damping", "Damping", {0.85, 0.995}, 0.96, "%.2f", damping)
        .value("headingSmooth", "Heading Smooth", {0, 0.99}, 0.85, "%.2f", headingSmooth)
        .value("strokeLength", "Stroke Length", {1, 40}, 9, "%.2f", strokeLength)
        .value("strokeWidth", "Stroke Width", {0.3, 10}, 2.5, "%.2f", strokeWidth)
        .value("velToLength", "Vel → Length", {0, 3}, 0.5, "%.2f", velToLength)
        .value("decayFactor", "Decay", {0, 0.99}, 0.92, "%.2f", decayFactor)
        .value("brightness", "Brightness", {0, 3}, 0.9, "%.2f", brightness)
        .value("inkR", "Ink R", {0, 1}, 0.1, "%.2f", inkR)
        .value("inkG", "Ink G", {0, 1}, 0.1, "%.2f", inkG)
        .value("inkB", "Ink B", {0, 1}, 0.12, "%.2f", inkB)
        .value("beatRespawn", "Beat Respawn", {0, 1}, 0.3, "%.2f", beatRespawn)
        .take();
}

// The order matters: the stages use the records and the flow helpers, so both come before them.
// The decay kernel is appended outside the stages' own guards and therefore gets a compute guard
// of its own. `setup` looks it up by the same name.
std::string BrushFlockVisualizer::metalSource() const {
    std::string source = records;
    source += SwarmFlowShader::metalSource();
    source += stages;
    source +=
        "#ifdef LUMETRA_COMPUTE\n" + accumulatorDecaySource("brushFlockDecay", false) + "#endif\n";
    return source;
}

bool BrushFlockVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    using R = Uniforms;
    // Used twice below, for the update kernel and for the render program. A field added to
    // `Uniforms` belongs here as well, or its offset goes unchecked.
    const RecordField uniformFields[] = {LUMETRA_RECORD_FIELD(R, frameSize),
                                         LUMETRA_RECORD_FIELD(R, t),
                                         LUMETRA_RECORD_FIELD(R, dt),
                                         LUMETRA_RECORD_FIELD(R, beatPulse),
                                         LUMETRA_RECORD_FIELD(R, curlScale),
                                         LUMETRA_RECORD_FIELD(R, curlSpeed),
                                         LUMETRA_RECORD_FIELD(R, maskInfluence),
                                         LUMETRA_RECORD_FIELD(R, maskAttract),
                                         LUMETRA_RECORD_FIELD(R, damping),
                                         LUMETRA_RECORD_FIELD(R, headingSmooth),
                                         LUMETRA_RECORD_FIELD(R, strokeLength),
                                         LUMETRA_RECORD_FIELD(R, strokeWidth),
                                         LUMETRA_RECORD_FIELD(R, velToLength),
                                         LUMETRA_RECORD_FIELD(R, brightness),
                                         LUMETRA_RECORD_FIELD(R, _pad0),
                                         LUMETRA_RECORD_FIELD(R, ink),
                                         LUMETRA_RECORD_FIELD(R, beatRespawn),
                                         LUMETRA_RECORD_FIELD(R, agentCount),
                                         LUMETRA_RECORD_FIELD(R, initFlag),
                                         LUMETRA_RECORD_FIELD(R, _pad1),
                                         LUMETRA_RECORD_FIELD(R, _pad2),
                                         LUMETRA_RECORD_FIELD(R, _pad3)};
    // Also creates the uniform buffer, through the last argument, which `tick` later writes.
    updatePipeline = makeUniformKernel(
        library, tag,
        {.kernel = "brushFlockUpdate", .failure = "update PSO failed: ", .localX = 64, .localY = 1},
        {uniformFields, sizeof(Uniforms)}, &uniforms);
    if (!updatePipeline) {
        return false;
    }
    // A missing function means the source was assembled wrongly and fails the setup, whereas a
    // pipeline that cannot be built from it is tolerated just below.
    if (!library.hasFunction("brushFlockDecay")) {
        Log::render.error("[{}] missing kernel brushFlockDecay", tag);
        return false;
    }
    // Without it the strokes never fade; not logged.
    if (auto decay = library.makeComputePipeline("brushFlockDecay")) {
        decayPipeline = std::move(*decay);
    }
    // Premultiplied blending matches the fragment stage, which returns colour × a together with a.
    // Dark ink can thus cover what lies beneath it, which additive blending could not do.
    renderPipeline = makeRenderPipeline(library, "brushFlockVertex", "brushFlockFragment",
                                        RenderBlend::premultipliedSourceOver, tag,
                                        "missing vertex/fragment shader");
    if (!renderPipeline) {
        return false;
    }
    agentBuffer = std::make_unique<StorageBuffer>(std::size_t(agentCount) * sizeof(Agent));
    // `make_unique` does not return null, so a failed allocation shows up only as a size other
    // than the one requested. The default flock asks for 8000 × 32 = 256,000 bytes.
    if (agentBuffer->size() != std::size_t(agentCount) * sizeof(Agent)) {
        Log::render.error("[{}] failed to allocate agent buffer", tag);
        return false;
    }
    const RecordField agentFields[] = {
        LUMETRA_RECORD_FIELD(Agent, pos), LUMETRA_RECORD_FIELD(Agent, vel),
        LUMETRA_RECORD_FIELD(Agent, heading), LUMETRA_RECORD_FIELD(Agent, life),
        LUMETRA_RECORD_FIELD(Agent, seed)};
    // Compares the C++ offsets with those of the linked programs. If they differed, bytes copied
    // from the structs would be read as other fields, with no error from the GPU.
    if (!recordLayoutMatches(tag, renderPipeline->program(),
                             {RecordBlock::Kind::uniform, "Uniforms"}, uniformFields,
                             sizeof(Uniforms)) ||
        !recordLayoutMatches(tag, *updatePipeline, {RecordBlock::Kind::storage, "Agents", "agents"},
                             agentFields, sizeof(Agent))) {
        return false;
    }
    decayUniforms = std::make_unique<UniformBuffer>();
    return true;
}

// Each call advances the flock by one step and paints it. The uniforms must be bound before
// `paintSwarm` runs, since the update and the drawing both read them.
void BrushFlockVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                                const VisualizerFrame& frame, GPUDevice& device) {
    if (!agentBuffer || !updatePipeline || !renderPipeline) {
        return;
    }
    Size extent{frame.extent.width, frame.extent.height};
    // A new size makes the accumulated strokes useless, but the agents are kept. After a shrink,
    // the shader's wrap moves an outlying agent back by one frame width per tick: from 1920 to 640
    // wide, x = 1900 goes to 1260 and then to 620, drift aside.
    if (extent != lastExtent) {
        lastExtent = extent;
        accumulatorReady = false;
    }
    Uniforms u{};
    u.frameSize = {float(extent.width), float(extent.height)};
    u.t = float(frame.time);
    u.dt = deltaTime;
    u.beatPulse = float(frame.beatPulse());
    u.curlScale = float(curlScale);
    u.curlSpeed = float(curlSpeed);
    u.maskInfluence = float(maskInfluence);
    // Maps the slider's 0 to 1 onto -1 to 1, so the default 0.5 sends 0.
    u.maskAttract = float(2 * maskAttract - 1);
    // Applied once per tick, not per second. Under a steady force the velocity settles at force ×
    // dt × d / (1 - d): with d = 0.96 and dt = 1/60, a force of 200 gives 3.33 × 24 = 80 pixels a
    // second.
    u.damping = float(damping);
    u.headingSmooth = float(headingSmooth);
    u.strokeLength = float(strokeLength);
    u.strokeWidth = float(strokeWidth);
    u.velToLength = float(velToLength);
    u.brightness = float(brightness);
    u.ink = {float(inkR), float(inkG), float(inkB), 0};
    u.beatRespawn = float(beatRespawn);
    // Workgroups hold 64 invocations, so the shader needs the count to skip the surplus: 100
    // agents take two groups, and the last 28 invocations return at once.
    u.agentCount = agentCount;
    // While the flag is 1 the kernel writes every agent from hashes of its index and returns
    // without moving it, so the buffer's initial contents are never used as positions.
    u.initFlag = agentsInited ? 0 : 1;
    agentsInited = true;
    // Slot 1 is the binding that the shader gives `Uniforms`; the agents use slot 0.
    bindRecord(*uniforms, u, 1);

    // 125 groups for the 8000 agents.
    paintSwarm(commandBuffer, target, frame, device, *agentBuffer, agentCount, *updatePipeline,
               *renderPipeline, accumulatorReady, decayPipeline.get(), *decayUniforms,
               float(decayFactor));
}

}  // namespace lumetra
