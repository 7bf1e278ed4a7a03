/*
 * Builds the common opening text of the glitch kernels and the argument list that goes with their
 * shared signature.
 */
#include "Visualizers/GlitchKernelPrelude.h"

#include "Visualizers/KernelSnippets.h"

namespace lumetra {

const std::string& GlitchKernelPrelude::source() {
    // Built on the first call and kept, so the returned reference stays valid. The snippets come
    // first because luma, sampleImage and sat are used here without being defined here.
    static const std::string text = std::string(KernelSnippets::helpers()) + R"(
float H(float x, float y) {
    return fract(sin(127.1 * x + 311.7 * y) * 43758.5453);
}

float L(Sampler s, vec2 p) {
    return luma(sampleImage(s, p).rgb);
}

float edgeStrength(Sampler s, vec2 p, float gain) {
    float dx = abs(L(s, p + vec2(1.0, 0.0)) - L(s, p - vec2(1.0, 0.0)));
    float dy = abs(L(s, p + vec2(0.0, 1.0)) - L(s, p - vec2(0.0, 1.0)));
    return min(1.0, (dx + dy) * gain);
}

vec4 grey(float v) {
    float g = sat(v);
    return vec4(g, g, g, 1.0);
}
)";
    return text;
}

// The order must match the kernel signature position by position: one picture, six values and four
// frame numbers, the eleven reserved below.
std::vector<KernelArgument> GlitchKernelPrelude::arguments(const VisualizerFrame& frame,
                                                           const std::array<double, 6>& values) {
    std::vector<KernelArgument> list;
    list.reserve(11);
    list.emplace_back(frame.upstream);
    for (double value : values) {
        list.emplace_back(float(value));
    }
    list.emplace_back(float(frame.extent.width));
    list.emplace_back(float(frame.extent.height));
    list.emplace_back(float(frame.time));
    list.emplace_back(float(frame.beatPulse()));
    return list;
}

}  // namespace lumetra
