/*
 * Simulates a dye field on the GPU and shows it in the target. Each tick fills the uniform record,
 * runs the step pass from dyeA_ into dyeB_, presents dyeB_ and swaps the two, so dyeA_ is the
 * newest field between ticks. setup has to build the three kernels first, as tick does nothing
 * without them. A change of extent replaces both textures and tries to carry the old field over.
 */
#include "Visualizers/InkInWaterVisualizer.h"

#include "Platform/GPU/RecordLayout.h"
#include "Platform/Runtime/Log.h"
#include "Styles/PlainParameter.h"

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <utility>

namespace lumetra {

namespace {

// The block must keep the order and sizes of the host's Uniforms: 16 bytes of sizes, 32 of floats,
// 16 of ink and 16 of integers make 80. The step looks backwards: each pixel samples the old field
// at p - vel * dt * 60, so at 60 frames a second the velocity is in simulation pixels per frame.
// The fade is applied once per step and does not scale with dt. Mask edges come from differences 8
// output pixels to either side. The emitters' starting phases lie 2.094 radians apart, a third of
// a turn.
constexpr const char* source = R"(
layout(std140, binding = 0) uniform Uniforms {
    vec2 simSize;
    vec2 outSize;
    float t;
    float dt;
    float beatPulse;
    float beatForce;
    float maskInfluence;
    float dyeFade;
    float swirlStrength;
    float swirlScale;
    vec4 ink;
    int hasMask;
    int _pad0;
    int _pad1;
    int _pad2;
} u;
// Every pass writes the texture at image unit 0 over its own size.
layout(rgba16f, binding = 0) writeonly uniform image2D outImage;
layout(binding = 0) uniform sampler2D dyeIn;
layout(binding = 2) uniform sampler2D personMask;

float hash21(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 w = f * f * (3.0 - 2.0 * f);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}

vec2 curlNoise(vec2 p) {
    float dnx = (vnoise(p + vec2(0.5, 0.0)) - vnoise(p - vec2(0.5, 0.0))) / 0.5;
    float dny = (vnoise(p + vec2(0.0, 0.5)) - vnoise(p - vec2(0.0, 0.5))) / 0.5;
    return vec2(dny, -dnx);
}

// The person mask's red at a position in output pixels.
float maskAt(vec2 q) { return texture(personMask, q / u.outSize).r; }

void inkStep() {
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= int(u.simSize.x) || id.y >= int(u.simSize.y)) return;
    vec2 p = vec2(id) + 0.5;
    vec2 vel = curlNoise(p * u.swirlScale + u.t * 0.18) * u.swirlStrength * 25.0;
    vec2 c = u.simSize * 0.5;
    float dC = max(length(c - p), 1.0);
    vec2 outward = (p - c) / dC;
    vel += outward * u.beatPulse * u.beatForce * 30.0 * exp(-dC / (u.simSize.x * 0.4));
    vec4 dye = texture(dyeIn, (p - vel * u.dt * 60.0) / u.simSize) * u.dyeFade;
    if (u.hasMask != 0 && u.maskInfluence > 0.0) {
        vec2 mp = p * (u.outSize / u.simSize);
        float dx = maskAt(mp + vec2(8.0, 0.0)) - maskAt(mp - vec2(8.0, 0.0));
        float dy = maskAt(mp + vec2(0.0, 8.0)) - maskAt(mp - vec2(0.0, 8.0));
        float edge = smoothstep(0.05, 0.4, length(vec2(dx, dy)));
        dye.rgb += u.ink.rgb * edge * u.maskInfluence * u.dt * 60.0 * 1.4;
        dye.a = max(dye.a, edge * u.maskInfluence);
    } else {
        for (int k = 0; k < 3; ++k) {
            float fk = float(k);
            float phase = u.t * (0.27 + 0.13 * fk) + 2.094 * fk;
            float r = u.simSize.x * (0.18 + 0.12 * sin(0.4 * u.t + fk));
            vec2 pt = c + vec2(cos(phase), sin(1.31 * phase)) * r;
            vec2 d = p - pt;
            float fall = exp(-dot(d, d) / (80.0 * 80.0));
            dye.rgb += u.ink.rgb * (0.75 + 0.4 * fk) * fall * u.dt * 60.0 * 1.6;
            dye.a = max(dye.a, fall);
        }
    }
    // Without a bound, a dye that never fades overflows half floats within a show.
    dye.rgb = min(dye.rgb, vec3(1024.0));
    imageStore(outImage, id, dye);
}

void inkPresent() {
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= int(u.outSize.x) || id.y >= int(u.outSize.y)) return;
    vec4 dye = texture(dyeIn, (vec2(id) + 0.5) / u.outSize);
    float a = clamp(dye.a, 0.0, 1.0);
    imageStore(outImage, id, vec4(dye.rgb * a, a));
}

void inkClear() {
    imageStore(outImage, ivec2(gl_GlobalInvocationID.xy), vec4(0.0));
}
)";

// Half the texture side, 2 below 4 pixels.
int simulationSide(double extentSide) {
    // Integer division drops an odd pixel: a side of 1081 becomes 540, and 4 and 5 both become 2.
    int side = ComputeVisualizer::textureSide(extentSide);
    return side >= 4 ? side / 2 : 2;
}

}  // namespace

InkInWaterVisualizer::InkInWaterVisualizer()
    : ComputeVisualizer("viz-ink-water", "Ink in Water", VisualizerBlend::sourceOver) {}

std::vector<TunableParameter> InkInWaterVisualizer::parameters() {
    // The defaults given here repeat the field initialisers in the header, so the two must change
    // together. At a Dye Fade of 1 nothing fades, and the shader's bound of 1024 is what stops the
    // growth.
    return {
        plainParameter("dyeFade", "Dye Fade", {0.92, 1}, 0.985, dyeFade_),
        plainParameter("beatForce", "Beat Force", {0, 2}, 0.85, beatForce_),
        plainParameter("maskInfluence", "Mask Force", {0, 3}, 1, maskInfluence_),
        plainParameter("swirlStrength", "Swirl", {0, 2}, 0.55, swirlStrength_),
        plainParameter("swirlScale", "Swirl Scale", {0.002, 0.05}, 0.012, swirlScale_, "%.3f"),
        plainParameter("inkR", "Ink R", {0, 1}, 0.95, inkR_),
        plainParameter("inkG", "Ink G", {0, 1}, 0.3, inkG_),
        plainParameter("inkB", "Ink B", {0, 1}, 0.05, inkB_),
    };
}

std::string InkInWaterVisualizer::metalSource() const {
    return source;
}

bool InkInWaterVisualizer::setup(GPUDevice&, const ComputeLibrary& library) {
    // A member added to the shader's block needs a place in the host struct and in this list as
    // well, padding included.
    const RecordField fields[] = {
        LUMETRA_RECORD_FIELD(Uniforms, simSize),
        LUMETRA_RECORD_FIELD(Uniforms, outSize),
        LUMETRA_RECORD_FIELD(Uniforms, t),
        LUMETRA_RECORD_FIELD(Uniforms, dt),
        LUMETRA_RECORD_FIELD(Uniforms, beatPulse),
        LUMETRA_RECORD_FIELD(Uniforms, beatForce),
        LUMETRA_RECORD_FIELD(Uniforms, maskInfluence),
        LUMETRA_RECORD_FIELD(Uniforms, dyeFade),
        LUMETRA_RECORD_FIELD(Uniforms, swirlStrength),
        LUMETRA_RECORD_FIELD(Uniforms, swirlScale),
        LUMETRA_RECORD_FIELD(Uniforms, ink),
        LUMETRA_RECORD_FIELD(Uniforms, hasMask),
        LUMETRA_RECORD_FIELD(Uniforms, _pad0),
        LUMETRA_RECORD_FIELD(Uniforms, _pad1),
        LUMETRA_RECORD_FIELD(Uniforms, _pad2),
    };
    // Pairs each entry point's name in the source with the member that receives its program.
    const std::pair<const char*, std::unique_ptr<ShaderProgram>*> kernels[] = {
        {"inkStep", &stepPSO_}, {"inkPresent", &presentPSO_}, {"inkClear", &clearPSO_}};
    for (auto [name, field] : kernels) {
        const std::string failure = fmt::format("PSO {} failed: ", name);
        const KernelRecipe recipe{.kernel = name, .failure = failure};
        // The step pass is the one that reads the record.
        *field = field == &stepPSO_ ? makeUniformKernel(library, "InkInWater", recipe,
                                                        {fields, sizeof(Uniforms)}, &uniforms_)
                                    : makeKernel(library, "InkInWater", recipe);
        // The first failure ends setup and leaves the later programs null, which tick checks for.
        if (!*field) {
            return false;
        }
    }
    // Bound in place of the person mask when a frame has none; setup succeeds without it.
    dummyMask_ = Texture::make(1, 1, TextureFormat::r8);
    if (dummyMask_) {
        // One black pixel. hasMask is 0 in the frames that bind it, so the step takes the emitter
        // branch and does not sample it.
        const std::array<std::uint8_t, 4> zero{};
        dummyMask_->uploadRGBA8(zero);
    }
    return true;
}

void InkInWaterVisualizer::tick(CommandBuffer& commandBuffer, Texture& target,
                                const VisualizerFrame& frame, GPUDevice& device) {
    if (!stepPSO_ || !presentPSO_ || !clearPSO_) {
        return;
    }
    const Size extent{frame.extent.width, frame.extent.height};
    // A missing texture also leads here, so a failed allocation is tried again on the next tick.
    if (extent != lastExtent_ || !dyeA_ || !dyeB_) {
        lastExtent_ = extent;
        // Keeps the old field alive until it has been resampled. dyeB_ needs no such care, because
        // the step overwrites all of it before anything reads it.
        std::shared_ptr<Texture> previous = std::move(dyeA_);
        int w = simulationSide(extent.width);
        int h = simulationSide(extent.height);
        dyeA_ = Texture::make(w, h, TextureFormat::rgba16f);
        dyeB_ = Texture::make(w, h, TextureFormat::rgba16f);
        // The field survives a change of size, rescaled.
        needsClear_ = !(dyeA_ && resampleState(previous.get(), *dyeA_, commandBuffer));
    }
    if (!dyeA_ || !dyeB_) {
        return;
    }
    // True on the first frame, after a release and when the old field could not be carried over.
    // The step reads dyeA_, and a new texture's contents are undefined until written.
    if (needsClear_) {
        dispatchCompute(*clearPSO_, *dyeA_);
        dispatchCompute(*clearPSO_, *dyeB_);
        needsClear_ = false;
    }
    std::shared_ptr<Texture> mask =
        renderMaskTexture(frame.personMask, frame.extent, device, commandBuffer);
    // Zeroed as a whole, which sets the fourth ink float and the padding.
    Uniforms u{};
    // Both sizes are read from the textures in use, so the shader's bounds agree with them. A
    // field 960 wide under a target 1920 wide gives a ratio of 2, and simulation x 100 looks up
    // the mask at 200.
    u.simSize[0] = float(dyeA_->width());
    u.simSize[1] = float(dyeA_->height());
    u.outSize[0] = float(target.width());
    u.outSize[1] = float(target.height());
    u.t = float(frame.time);
    u.dt = deltaTime;
    u.beatPulse = float(frame.beatPulse());
    u.beatForce = float(beatForce_);
    u.maskInfluence = float(maskInfluence_);
    u.dyeFade = float(dyeFade_);
    u.swirlStrength = float(swirlStrength_);
    u.swirlScale = float(swirlScale_);
    u.ink[0] = float(inkR_);
    u.ink[1] = float(inkG_);
    u.ink[2] = float(inkB_);
    // Without a mask the step feeds the field from the three emitters instead of the outline.
    u.hasMask = mask ? 1 : 0;
    uniforms_->update(std::as_bytes(std::span(&u, 1)));
    // The present pass reads outSize from this same binding, so it depends on this call although
    // its kernel was built without the record.
    uniforms_->bind(0);

    bindSampledTexture(0, *dyeA_);
    if (mask || dummyMask_) {
        // Unit 2 matches the binding of personMask in the source, as unit 0 does for dyeIn.
        bindSampledTexture(2, mask ? *mask : *dummyMask_);
    }
    dispatchCompute(*stepPSO_, *dyeB_);
    // Present must show the field just written, and dyeB_ is free to be sampled now that the step
    // has finished with it as output.
    bindSampledTexture(0, *dyeB_);
    dispatchCompute(*presentPSO_, target);
    // The new field becomes the next step's input; the old one will be overwritten.
    std::swap(dyeA_, dyeB_);
}

// Programs, uniform buffer and the substitute mask stay, so a later tick can go on without another
// setup; with both pointers null it makes new textures.
void InkInWaterVisualizer::releaseSubclassResources() {
    dyeA_.reset();
    dyeB_.reset();
    lastExtent_ = {};
    needsClear_ = true;
}

}  // namespace lumetra
