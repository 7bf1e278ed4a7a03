/*
 * Draws from a single kernel whose source is the shared glitch prelude followed by the function
 * below. The tunable fields are the only state: parameters() exposes them and kernelArguments()
 * reads them afresh on each call, so a changed value needs no new source.
 */
#include "Visualizers/ScanlineTunnelVisualizer.h"

#include "Styles/PlainParameter.h"
#include "Visualizers/GlitchKernelPrelude.h"

namespace lumetra {

namespace {

// The angle enters as sin(a * 10), a whole number of periods round the centre, so the wobble meets
// itself where atan jumps from π to −π; a fractional factor would show a seam. A line's lower
// threshold is 0.86 where l and beat are 0, and 0.86 − 0.34 − 0.12 = 0.40 where both are 1.
constexpr const char* kernelFunction = R"(
kernel vec4 scanlineTunnel(Sampler src, float density, float bend, float speed, float contrast,
                           float glow, float vignette, float width, float height, float time,
                           float beat) {
    vec2 c = destCoord();
    vec2 p = c / vec2(width, height) * 2.0 - 1.0;
    float r = length(p);
    float a = atan(p.y, p.x);
    float wobble = sin(a * 10.0 + time * speed * 4.0) * bend * 0.08;
    float wave = sin((p.y + r * bend + wobble - time * speed * 0.25) * density);
    float l = L(src, c + vec2(sin(c.y * 0.018 + time * 4.0) * bend * 18.0, 0.0));
    float line = sstep(0.86 - 0.34 * l - 0.12 * beat, 1.0, wave);
    float core = pow(clamp(l * contrast, 0.0, 1.0), 1.4);
    float v = sstep(1.25, vignette, r);
    float signal = (line * (0.25 + core) + core * glow * 0.35) * v + beat * line * glow * 0.35;
    return grey(signal);
}
)";

}  // namespace

ScanlineTunnelVisualizer::ScanlineTunnelVisualizer()
    : ProceduralVisualizer("viz-scanline-tunnel", "Scanline Tunnel", VisualizerBlend::sourceOver) {}

std::vector<TunableParameter> ScanlineTunnelVisualizer::parameters() {
    std::vector<TunableParameter> list;
    // The defaults repeat the field initialisers in the header, so the two have to change
    // together.
    list.push_back(plainParameter("density", "Density", {24, 220}, 110, density, "%.0f"));
    list.push_back(plainParameter("bend", "Bend", {0, 1.5}, 0.48, bend));
    list.push_back(plainParameter("speed", "Speed", {0, 4}, 0.9, speed));
    list.push_back(plainParameter("contrast", "Contrast", {0.2, 4}, 1.6, contrast));
    list.push_back(plainParameter("glow", "Glow", {0, 2}, 0.75, glow));
    list.push_back(plainParameter("vignette", "Vignette", {0, 1}, 0.42, vignette));
    return list;
}

std::string ScanlineTunnelVisualizer::kernelSource() const {
    return GlitchKernelPrelude::source() + kernelFunction;
}

std::vector<KernelArgument> ScanlineTunnelVisualizer::kernelArguments(
    const VisualizerFrame& frame) {
    // The values follow the kernel's parameters from density to vignette; all six are plain
    // numbers, so a swapped pair would go unnoticed until drawn.
    return GlitchKernelPrelude::arguments(frame, {density, bend, speed, contrast, glow, vignette});
}

}  // namespace lumetra
