/*
 * Simulates a swarm of particles in a GPU buffer and draws them as soft additive splats over a
 * decaying trail. setup builds the update and drawing pipelines, the optional decay pipeline and
 * the particle buffer, and checks that the host records match the shader blocks. tick fills one
 * uniform record, which both the update and the drawing stages read, and hands the buffers,
 * pipelines and trail state to paintSwarm. The particles live only on the GPU: the first tick
 * tells the update kernel to scatter them, and later ticks move them.
 */
#include "Visualizers/GoldSwarmVisualizer.h"

#include "Platform/Runtime/Log.h"
#include "Styles/TunableParameterList.h"
#include "Visualizers/SwarmFlowShader.h"

#include <algorithm>

namespace lumetra {

namespace {

constexpr std::string_view tag = "GoldSwarm";

// A particle takes 24 bytes in std430, two vec2 and two floats, and the host Particle must have
// the same size. In the uniform block the vec2 and the fourteen floats up to _pad2 fill 64 bytes,
// which puts hue on the 16-byte boundary std140 demands of a vec4; the four values after it bring
// the block to 96. Keep the pads in step with the host record when adding a field.
constexpr const char* records = R"(
struct Particle { vec2 pos; vec2 vel; float life; float seed; };
layout(std430, binding = 0) buffer Particles { Particle particles[]; };
layout(std140, binding = 1) uniform Uniforms {
    vec2 frameSize;
    float t; float dt; float beatPulse; float beatPunch; float maskInfluence; float maskAttract;
    float curlScale; float curlSpeed; float damping; float particleSize; float brightness;
    float _pad0; float _pad1; float _pad2;
    vec4 hue;
    int particleCount; int initFlag; float _pad3; float _pad4;
} u;
)";

constexpr const char* stages = R"(
#ifdef LUMETRA_COMPUTE
layout(binding = 0) uniform sampler2D maskSampler;

void goldSwarmUpdate() {
    uint id = gl_GlobalInvocationID.x;
    if (id >= uint(u.particleCount)) return;
    Particle p = particles[id];
    float fid = float(id);
    if (u.initFlag != 0) {
        p.pos = vec2(hash11(fid * 0.0123), hash11(fid * 0.0237 + 0.5)) * u.frameSize;
        p.vel = vec2(0.0);
        p.life = 0.4 + hash11(fid * 0.077) * 0.6;
        p.seed = hash11(fid * 0.13 + 7.7);
        particles[id] = p;
        return;
    }
    p.life -= u.dt * 0.18;
    if (p.life <= 0.0) {
        float k = fid + u.t * 0.27;
        p.pos = vec2(hash11(k * 0.011), hash11(k * 0.023)) * u.frameSize;
        p.vel = vec2(0.0);
        p.life = 0.6 + hash11(k * 0.077) * 0.4;
        p.seed = hash11(k * 0.13);
    }
    vec2 force = curlNoise(p.pos * u.curlScale + u.curlSpeed * u.t * vec2(0.30, 0.41)) * 240.0;
    if (u.maskInfluence > 0.0) {
        force += maskForce(maskSampler, p.pos, u.frameSize, u.maskAttract, 4500.0,
                           u.maskInfluence);
    }
    vec2 toCenter = u.frameSize * 0.5 - p.pos;
    float distC = max(length(toCenter), 1.0);
    force += (-toCenter / distC) * u.beatPulse * u.beatPunch * 220.0;
    p.vel = (p.vel + force * u.dt) * u.damping;
    p.pos += p.vel * u.dt;
    if (p.pos.x < 0.0) p.pos.x += u.frameSize.x;
    else if (p.pos.x >= u.frameSize.x) p.pos.x -= u.frameSize.x;
    if (p.pos.y < 0.0) p.pos.y += u.frameSize.y;
    else if (p.pos.y >= u.frameSize.y) p.pos.y -= u.frameSize.y;
    particles[id] = p;
}

#endif

#ifdef LUMETRA_VERTEX
LUMETRA_VARYING vec2 uv;
LUMETRA_VARYING float life;
LUMETRA_VARYING float seed;
void goldSwarmVertex() {
    Particle p = particles[gl_InstanceID];
    vec2 c = vec2(float(gl_VertexID & 1) * 2.0 - 1.0, float(gl_VertexID >> 1) * 2.0 - 1.0);
    float size = u.particleSize * (0.6 + 0.7 * p.seed);
    vec2 world = p.pos + c * size;
    // Texel row 0 (the top) is at clip y -1 here.
    gl_Position = vec4(world / u.frameSize * 2.0 - 1.0, 0.0, 1.0);
    uv = c;
    life = p.life;
    seed = p.seed;
}
#endif

#ifdef LUMETRA_FRAGMENT
LUMETRA_VARYING vec2 uv;
LUMETRA_VARYING float life;
LUMETRA_VARYING float seed;
layout(location = 0) out vec4 fragColor;
void goldSwarmFragment() {
    float gauss = exp(-dot(uv, uv) * 4.0);
    float lifeShape = smoothstep(0.0, 0.15, life) * smoothstep(0.0, 0.25, 1.0 - life);
    float a = gauss * lifeShape * u.brightness;
    vec3 color = u.hue.rgb * (0.7 + 0.6 * seed);
    fragColor = vec4(color * a, a);
}
#endif
)";

}  // namespace

// The count is raised to at least 1, so the particle buffer is never asked for with zero or
// negative size.
GoldSwarmVisualizer::GoldSwarmVisualizer(int particles)
    : ComputeVisualizer("viz-gold-swarm", "Gold Swarm", VisualizerBlend::additive),
      particleCount(std::max(particles, 1)) {}

// Curl Scale shows four decimals because its default of 0.0042 would read 0.00 with two.
std::vector<TunableParameter> GoldSwarmVisualizer::parameters() {
    return TunableParameterList()
        .value("maskInfluence", "Mask Force", {0, 3}, 1.1, "%.2f", maskInfluence)
        .value("maskAttract", "Attract / Repel", {0, 1}, 0.65, "%.2f", maskAttract)
        .value("decayFactor", "Trail Decay", {0, 0.99}, 0.9, "%.2f", decayFactor)
        .value("curlScale", "Curl Scale", {0.0008, 0.02}, 0.0042, "%.4f", curlScale)
        .value("curlSpeed", "Curl Speed", {0, 3}, 0.7, "%.2f", curlSpeed)
        .value("beatPunch", "Beat Punch", {0, 1}, 0.65, "%.2f", beatPunch)
        .value("damping", "Damping", {0.85, 0.995}, 0.965, "%.2f", damping)
        .value("particleSize", "Particle Size", {1, 20}, 5.5, "%.2f", particleSize)
        .value("brightness", "Brightness", {0, 3}, 1.0, "%.2f", brightness)
        .value("hueR", "Hue R", {0, 1}, 1.0, "%.2f", hueR)
        .value("hueG", "Hue G", {0, 1}, 0.78, "%.2f", hueG)
        .value("hueB", "Hue B", {0, 1}, 0.3, "%.2f", hueB)
        .take();
}

// The records come first because the stages use their blocks, and the flow functions come before
// the stages that call them. The decay kernel is wrapped in the compute guard to keep it out of
// the vertex and fragment builds; its name must match the one setup looks up.
std::string GoldSwarmVisualizer::metalSource() const {
    std::string source = records;
    source += SwarmFlowShader::metalSource();
    source += stages;
    source +=
        "#ifdef LUMETRA_COMPUTE\n" + accumulatorDecaySource("goldSwarmDecay", true) + "#endif\n";
    return source;
}

bool GoldSwarmVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    using R = Uniforms;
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
                                         LUMETRA_RECORD_FIELD(R, particleSize),
                                         LUMETRA_RECORD_FIELD(R, brightness),
                                         LUMETRA_RECORD_FIELD(R, _pad0),
                                         LUMETRA_RECORD_FIELD(R, _pad1),
                                         LUMETRA_RECORD_FIELD(R, _pad2),
                                         LUMETRA_RECORD_FIELD(R, hue),
                                         LUMETRA_RECORD_FIELD(R, particleCount),
                                         LUMETRA_RECORD_FIELD(R, initFlag),
                                         LUMETRA_RECORD_FIELD(R, _pad3),
                                         LUMETRA_RECORD_FIELD(R, _pad4)};
    updatePipeline =
        makeUniformKernel(library, tag, {.kernel = "goldSwarmUpdate", .localX = 64, .localY = 1},
                          {uniformFields, sizeof(Uniforms)}, &uniforms);
    // Tried only when the update kernel exists, so the one null test that follows stands for both.
    renderPipeline = updatePipeline ? makeRenderPipeline(library, "goldSwarmVertex",
                                                         "goldSwarmFragment", RenderBlend::additive,
                                                         tag, "missing vertex/fragment shader")
                                    : nullptr;
    if (!renderPipeline) {
        return false;
    }
    // Without it the splats never fade; not logged.
    if (library.hasFunction("goldSwarmDecay")) {
        if (auto decay = library.makeComputePipeline("goldSwarmDecay")) {
            decayPipeline = std::move(*decay);
        }
    }
    // A buffer whose size differs from the request counts as a failed allocation. At 24 bytes
    // each, 50,000 particles need 1,200,000 bytes.
    particleBuffer = std::make_unique<StorageBuffer>(std::size_t(particleCount) * sizeof(Particle));
    if (particleBuffer->size() != std::size_t(particleCount) * sizeof(Particle)) {
        Log::render.error("[{}] failed to allocate particle buffer", tag);
        return false;
    }
    const RecordField particleFields[] = {
        LUMETRA_RECORD_FIELD(Particle, pos), LUMETRA_RECORD_FIELD(Particle, vel),
        LUMETRA_RECORD_FIELD(Particle, life), LUMETRA_RECORD_FIELD(Particle, seed)};
    // The uniform block is compared as the drawing program sees it, the particle block as the
    // update program does. A mismatch fails setup, since the shaders would otherwise read fields
    // at wrong offsets.
    if (!recordLayoutMatches(tag, renderPipeline->program(),
                             {RecordBlock::Kind::uniform, "Uniforms"}, uniformFields,
                             sizeof(Uniforms)) ||
        !recordLayoutMatches(tag, *updatePipeline,
                             {RecordBlock::Kind::storage, "Particles", "particles"}, particleFields,
                             sizeof(Particle))) {
        return false;
    }
    decayUniforms = std::make_unique<UniformBuffer>();
    return true;
}

void GoldSwarmVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                               const VisualizerFrame& frame, GPUDevice& device) {
    if (!particleBuffer || !updatePipeline || !renderPipeline) {
        return;
    }
    Size extent{frame.extent.width, frame.extent.height};
    // A new size marks the trail as not ready but does not scatter the particles again. Those left
    // outside are wrapped by the update kernel: when the width goes from 1920 to 1280, a particle
    // near x 1900 returns near 620.
    if (extent != lastExtent) {
        lastExtent = extent;
        accumulatorReady = false;
    }
    Uniforms u{};
    u.frameSize = {float(extent.width), float(extent.height)};
    u.t = float(frame.time);
    u.dt = deltaTime;
    u.beatPulse = float(frame.beatPulse());
    u.beatPunch = float(beatPunch);
    u.maskInfluence = float(maskInfluence);
    // Maps the slider's 0 to 1 onto -1 to 1: 0 gives -1, 0.5 gives no pull either way, and the
    // default 0.65 gives 0.3.
    u.maskAttract = float(2 * maskAttract - 1);
    u.curlScale = float(curlScale);
    u.curlSpeed = float(curlSpeed);
    u.damping = float(damping);
    u.particleSize = float(particleSize);
    u.brightness = float(brightness);
    u.hue = {float(hueR), float(hueG), float(hueB), 0};
    u.particleCount = particleCount;
    // Set to 1 on the first tick that gets this far and 0 afterwards. The kernel then only places
    // the particles and returns, so movement starts with the following tick.
    u.initFlag = particlesInited ? 0 : 1;
    particlesInited = true;
    // Slot 1 is the binding of the Uniforms block; slot 0 belongs to the particle buffer.
    bindRecord(*uniforms, u, 1);

    // 782 groups for the 50,000 particles.
    paintSwarm(commandBuffer, target, frame, device, *particleBuffer, particleCount,
               *updatePipeline, *renderPipeline, accumulatorReady, decayPipeline.get(),
               *decayUniforms, float(decayFactor));
}

}  // namespace lumetra
