/*
 * Turns the pack's table rows into visualizers. makeAll gathers the low cost rows and then the
 * medium cost ones, and builds one ConcertKernelVisualizer from each, with the shared GLSL text
 * from common() in front of the row's own kernel. That text is built once and holds the noise,
 * edge, folding and rotation functions the kernels call.
 */
#include "Visualizers/StageShowPackVisualizers.h"

#include "Visualizers/ComputeHashPrelude.h"
#include "Visualizers/ConcertKernelVisualizer.h"
#include "Visualizers/KernelSnippets.h"
#include "Visualizers/StageShowPackLook.h"

namespace lumetra {

namespace {

constexpr double packPaletteIndex = 1;
constexpr double packPaletteAmount = 0.6;

// After the hash and the shared helpers. Loops have constant bounds (llvmpipe runs a loop with a run-time bound
// several times slower).
constexpr const char* preamble = R"(
float valueNoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// Four octaves, amplitudes 1/2 to 1/16: 0 up to 0.9375.
float fbm(vec2 p) {
    float value = 0.0;
    float amplitude = 0.5;
    for (int octave = 0; octave < 4; ++octave) {
        value += amplitude * valueNoise(p);
        p = p * 2.03 + 17.1;
        amplitude *= 0.5;
    }
    return value;
}

float lum(Sampler s, vec2 p) {
    return luma(sampleImage(s, p).rgb);
}

// One-pixel central differences of the luma.
float edge(Sampler s, vec2 p) {
    float dx = abs(lum(s, p + vec2(1.0, 0.0)) - lum(s, p - vec2(1.0, 0.0)));
    float dy = abs(lum(s, p + vec2(0.0, 1.0)) - lum(s, p - vec2(0.0, 1.0)));
    return sat((dx + dy) * 3.0);
}

// An angle folded into a sector of that many radians and its mirror image.
float foldAngle(float angle, float sector) {
    return abs(fract(angle / sector) - 0.5) * sector;
}

// Light where s is bright, transparent where it is dark.
vec4 greyLayer(float s) {
    float v = sat(s);
    return vec4(v, v, v, v);
}

vec4 opaque(vec3 colour) {
    return vec4(colour, 1.0);
}

// (cos, sin) of an angle turned on by the angle whose (cos, sin) is step. Loops that step an
// angle by a fixed amount turn it instead of evaluating cos and sin at every step, which on a
// software rasterizer cost more than the source reads.
vec2 turned(vec2 cs, vec2 step) {
    return vec2(cs.x * step.x - cs.y * step.y, cs.y * step.x + cs.x * step.y);
}

// The same for three angles at once, their cosines in co and sines in si.
void turn(inout vec3 co, inout vec3 si, vec2 step) {
    vec3 c = co * step.x - si * step.y;
    si = si * step.x + co * step.y;
    co = c;
}
)";

}  // namespace

// The static is built on the first call, which C++ makes safe across threads, and the reference
// stays valid until the program exits.
const std::string& StageShowPackVisualizers::common() {
    // The order matters because GLSL needs a function declared before its first use: valueNoise
    // calls hash21, while lum and edge call luma and sat, so the preamble has to come last.
    static const std::string text = std::string(ComputeHashPrelude::metalSource()) +
                                    std::string(KernelSnippets::helpers()) + preamble;
    return text;
}

std::vector<std::shared_ptr<Visualizer>> StageShowPackVisualizers::makeAll() {
    std::vector<StageShowPackLook> looks = lowCostLooks();
    // The loop keeps the returned temporary vector alive until it ends, so its rows can be moved
    // from. Appending them after the low cost looks fixes the order of the pack.
    for (StageShowPackLook& look : mediumCostLooks()) {
        looks.push_back(std::move(look));
    }
    std::vector<std::shared_ptr<Visualizer>> made;
    made.reserve(looks.size());
    // Each row is used up here: its strings and parameters are moved out, so looks must not be
    // read after this loop.
    for (StageShowPackLook& look : looks) {
        // The sum makes a new string for each look, so every visualizer gets a complete source and
        // the shared text stays unchanged.
        made.push_back(std::make_shared<ConcertKernelVisualizer>(
            std::move(look.id), std::move(look.name), look.blend, look.cost,
            std::move(look.parameters), packPaletteIndex, packPaletteAmount,
            common() + std::string(look.kernel)));
    }
    return made;
}

}  // namespace lumetra
