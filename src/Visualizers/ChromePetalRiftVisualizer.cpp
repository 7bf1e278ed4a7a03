/*
 * Draws a petal kaleidoscope by handing the base class one GLSL kernel and the ten numbers it runs
 * on. kernelSource() puts the shared prelude ahead of the kernel, parameters() ties six sliders to
 * the fields, and kernelArguments() passes those fields on with each frame. The kernel's
 * signature, the argument list and the fields have to change together.
 */
#include "Visualizers/ChromePetalRiftVisualizer.h"

#include "Styles/PlainParameter.h"
#include "Visualizers/GlitchKernelPrelude.h"

namespace lumetra {

namespace {

// The centre distance is divided by the shorter side, so petals stay round on a wide frame, and
// multiplied by zoom but never divided again, so a larger zoom shrinks the picture. With petals at
// 16 a sector spans 0.393 rad; petal is 0 on its borders and 1 along its middle.
constexpr const char* kernelFunction = R"(
kernel vec4 chromePetalRift(Sampler src, float petals, float fold, float edgeLight,
                            float darkness, float ripple, float zoom, float width, float height,
                            float time, float beat) {
    vec2 c = destCoord();
    vec2 centre = 0.5 * vec2(width, height);
    float m = min(width, height);
    vec2 p = (c - centre) / m * zoom * (1.0 + 0.16 * beat);
    float r = length(p);
    float a = atan(p.y, p.x);
    float sector = 6.2831853 / max(1.0, petals);
    float folded = abs(fract((a + time * 0.08) / sector) - 0.5) * 2.0;
    float petal = pow(1.0 - folded, 1.8);
    float wave = sin(r * 30.0 - time * 2.4 + petal * 3.0) * ripple;
    float radial = r + wave * 0.025 + petal * fold * 0.16;
    float angle = a + sin(radial * 10.0 + time * 1.2) * fold * 0.16;
    vec2 q = centre + vec2(cos(angle), sin(angle)) * radial * m;
    float l = L(src, q);
    float edge = edgeStrength(src, q, 5.0);
    float rim = sstep(0.18, 0.95, petal) * sstep(0.08, 0.56, r) * sstep(0.88, 0.2, r);
    float chrome = max(edge * edgeLight, sstep(0.68, 1.0, l) * 0.8) + rim * 0.45;
    chrome *= 1.0 - darkness * sstep(0.0, 0.8, 1.0 - edge);
    chrome += beat * rim * 0.35;
    return vec4(vec3(0.72, 0.82, 0.82) * clamp(chrome, 0.0, 1.0), 1.0);
}
)";

}  // namespace

ChromePetalRiftVisualizer::ChromePetalRiftVisualizer()
    : ProceduralVisualizer("viz-chrome-petal-rift", "Chrome Petal Rift",
                           VisualizerBlend::sourceOver) {}

std::vector<TunableParameter> ChromePetalRiftVisualizer::parameters() {
    std::vector<TunableParameter> list;
    // The default repeats the field's initializer in the header, here 16 in both.
    list.push_back(plainParameter("petals", "Petals", {4, 36}, 16, petals, "%.0f"));
    list.push_back(plainParameter("fold", "Fold", {0, 1.5}, 0.72, fold));
    list.push_back(plainParameter("edgeLight", "Edge Light", {0, 3}, 1.25, edgeLight));
    list.push_back(plainParameter("darkness", "Darkness", {0, 1}, 0.68, darkness));
    list.push_back(plainParameter("ripple", "Ripple", {0, 1.5}, 0.45, ripple));
    list.push_back(plainParameter("zoom", "Zoom", {0.4, 3}, 1.2, zoom));
    return list;
}

std::string ChromePetalRiftVisualizer::kernelSource() const {
    // The prelude goes first because the kernel calls L, edgeStrength and sstep, which GLSL needs
    // declared before use.
    return GlitchKernelPrelude::source() + kernelFunction;
}

std::vector<KernelArgument> ChromePetalRiftVisualizer::kernelArguments(
    const VisualizerFrame& frame) {
    // Arguments go by position: these six follow the kernel's order after src.
    return GlitchKernelPrelude::arguments(frame, {petals, fold, edgeLight, darkness, ripple, zoom});
}

}  // namespace lumetra
