/*
 * Supplies the kernel text and arguments for a pale wash with a glowing eye line. The shared
 * prelude goes before the kernel, which calls its helpers, and the arguments follow the order of
 * the kernel's signature.
 */
#include "Visualizers/PhantomWhiteMaskVisualizer.h"

#include "Styles/PlainParameter.h"
#include "Visualizers/GlitchKernelPrelude.h"

namespace lumetra {

namespace {

constexpr const char* kernelFunction = R"(
kernel vec4 phantomWhiteMask(Sampler src, float exposure, float wash, float detail,
                             float redCyan, float eyeGlow, float softness, float width,
                             float height, float time, float beat) {
    vec2 c = destCoord();
    vec2 uv = c / vec2(width, height);
    vec3 cam = sampleImage(src, c).rgb;
    float l = luma(cam);
    float edge = edgeStrength(src, c, 4.0);
    float burn = sstep(0.20, 1.0, l * exposure + 0.28 * beat);
    float veil = mix(l, 1.0, wash);
    vec3 pale = vec3(0.98 * veil, veil, 1.03 * veil);
    // Red in the shadows, blue-cyan in the lights.
    vec3 tint = vec3(redCyan * (1.0 - l), 0.0, redCyan * l);
    vec3 colour = mix(cam, pale + tint, wash) + edge * detail;
    colour = mix(colour, vec3(1.0), burn * (0.45 + 0.45 * wash));
    float head = sstep(0.16, 0.48, uv.y) * sstep(0.92, 0.56, uv.y);
    float e = (uv.y - 0.58) * 22.0;
    float eyes = exp(-e * e) * sstep(0.18, 0.5, uv.x) * sstep(0.82, 0.5, uv.x);
    colour += vec3(1.0, 0.92, 1.0) * eyes * eyeGlow * head * (0.4 + beat);
    colour *= 1.0 - softness * edge * 0.4;
    return vec4(sat(colour), 1.0);
}
)";

}  // namespace

PhantomWhiteMaskVisualizer::PhantomWhiteMaskVisualizer()
    : ProceduralVisualizer("viz-phantom-white-mask", "Phantom White Mask",
                           VisualizerBlend::sourceOver) {}

std::vector<TunableParameter> PhantomWhiteMaskVisualizer::parameters() {
    std::vector<TunableParameter> list;
    list.push_back(plainParameter("exposure", "Exposure", {0, 4}, 1.05, exposure));
    list.push_back(plainParameter("wash", "White Wash", {0, 1}, 0.62, wash));
    list.push_back(plainParameter("detail", "Detail", {0, 2}, 0.36, detail));
    list.push_back(plainParameter("redCyan", "Red/Cyan", {0, 1.2}, 0.24, redCyan));
    list.push_back(plainParameter("eyeGlow", "Eye Glow", {0, 1.5}, 0.28, eyeGlow));
    list.push_back(plainParameter("softness", "Softness", {0, 1}, 0.72, softness));
    return list;
}

std::string PhantomWhiteMaskVisualizer::kernelSource() const {
    return GlitchKernelPrelude::source() + kernelFunction;
}

std::vector<KernelArgument> PhantomWhiteMaskVisualizer::kernelArguments(
    const VisualizerFrame& frame) {
    // Matched to the kernel by position, from exposure to softness; reorder both together.
    return GlitchKernelPrelude::arguments(frame,
                                          {exposure, wash, detail, redCyan, eyeGlow, softness});
}

}  // namespace lumetra
