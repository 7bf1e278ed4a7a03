/*
 * Builds the kernel text and arguments for a monochrome bloom with horizontal streaks.
 * kernelSource puts the shared prelude before the kernel, whose helpers come from there, and
 * kernelArguments supplies the tuned values for a frame in the order of the kernel's signature.
 */
#include "Visualizers/NuclearBloomVisualizer.h"

#include "Styles/PlainParameter.h"
#include "Visualizers/GlitchKernelPrelude.h"

namespace lumetra {

namespace {

// The thirteen streak weights fall from 1 to 1/7 and add up to 7, so dividing by 7 leaves an even
// row at its own level. At radius 30 the taps lie 6.6 px apart without a beat and 12 px at beat 1,
// reaching 39.6 and 72 px. The central column is multiplied by the beat and vanishes between
// beats. Scan lines repeat every two rows, dimming half of the cycle to 0.82; grain is added after
// them, so they do not dim it.
constexpr const char* kernelFunction = R"(
float hot(Sampler src, vec2 p, float threshold) {
    return sstep(threshold, 1.0, L(src, p));
}

kernel vec4 nuclearBloom(Sampler src, float threshold, float exposure, float streaks,
                         float radius, float pulse, float grain, float width, float height,
                         float time, float beat) {
    vec2 c = destCoord();
    float core = hot(src, c, threshold);
    // Thirteen taps along x; the beat lengthens them and lowers their threshold.
    float stride = radius * (0.22 + 0.18 * beat);
    float streak = 0.0;
    for (int i = -6; i <= 6; ++i) {
        float k = float(i);
        streak += hot(src, c + vec2(k * stride, 0.0), threshold - 0.12 * beat) *
                  (1.0 - abs(k) / 7.0);
    }
    streak /= 7.0;
    float x = abs(c.x / width - 0.5) * 2.2;
    float centre = exp(-x * x) * 0.28;
    float signal = (core * exposure + streak * streaks + centre * beat) * (1.0 + beat * pulse);
    float scan = 0.82 + 0.18 * step(0.5, fract(c.y * 0.5 + time * 28.0));
    float frame = floor(time * 48.0);
    float n = (H(floor(c.x) + frame, floor(c.y) + frame) - 0.5) * grain;
    return grey(signal * scan + n);
}
)";

}  // namespace

NuclearBloomVisualizer::NuclearBloomVisualizer()
    : ProceduralVisualizer("viz-nuclear-bloom", "Nuclear Bloom", VisualizerBlend::sourceOver) {}

std::vector<TunableParameter> NuclearBloomVisualizer::parameters() {
    std::vector<TunableParameter> list;
    list.push_back(plainParameter("threshold", "Threshold", {0, 1}, 0.64, threshold));
    list.push_back(plainParameter("exposure", "Exposure", {0, 4}, 0.95, exposure));
    list.push_back(plainParameter("streaks", "Streaks", {0, 2}, 0.48, streaks));
    // One value, possibly several parameters; their order in the list is kept.
    for (TunableParameter& p : radiusValue.parameters("radius", "Radius", {4, 160}, "%.2f")) {
        list.push_back(std::move(p));
    }
    list.push_back(plainParameter("pulse", "Beat Pulse", {0, 2}, 0.58, pulse));
    list.push_back(plainParameter("grain", "Grain", {0, 0.6}, 0.11, grain));
    return list;
}

std::string NuclearBloomVisualizer::kernelSource() const {
    return GlitchKernelPrelude::source() + kernelFunction;
}

std::vector<KernelArgument> NuclearBloomVisualizer::kernelArguments(const VisualizerFrame& frame) {
    const double scale = frame.unitScale();
    // The values carry no names, so their order must follow the kernel's parameters after src,
    // from threshold to grain. The radius is converted to pixels for this frame first.
    return GlitchKernelPrelude::arguments(
        frame, {threshold, exposure, streaks, radiusValue.pixels(scale), pulse, grain});
}

}  // namespace lumetra
