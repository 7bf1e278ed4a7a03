/*
 * Turns the picture beneath into a grey, torn and scanlined signal whose strength follows the
 * beat. The kernel text is joined to a shared prelude that supplies its helper functions, and the
 * tunables are sent in the order of the kernel's parameters. Jitter alone is converted to the
 * frame's scale first, since the kernel adds it to pixel coordinates.
 */
#include "Visualizers/BlackoutStrobeGateVisualizer.h"

#include "Styles/PlainParameter.h"
#include "Visualizers/GlitchKernelPrelude.h"

namespace lumetra {

namespace {

// With `burst` at 0 the signal keeps 8% of its strength, and at 1 it is multiplied by 1 + flash,
// which is 1.58 at the default. Scanlines at 0.28 scale alternate rows by 0.90 and 0.72. Where `v`
// is 0, at the sides, 35% of the signal remains.
constexpr const char* kernelFunction = R"(
kernel vec4 blackoutStrobeGate(Sampler src, float gate, float flash, float edgeAmount,
                               float crush, float scanlines, float jitter, float width,
                               float height, float time, float beat) {
    vec2 c = destCoord();
    float burst = sstep(gate, 1.0, beat);
    // Rows of 5 pixels tear apart while the gate is open; every pixel row shakes a little.
    float tear = (H(floor(c.y / 5.0), floor(time * 18.0)) - 0.5) * jitter * burst;
    tear += (H(floor(c.y), floor(time * 60.0)) - 0.5) * jitter * 0.08;
    vec2 q = c + vec2(tear, 0.0);
    float y = sstep(crush, 1.0, L(src, q));
    float edge = edgeStrength(src, q, 4.0);
    float scan = 1.0 - scanlines * (0.35 + 0.65 * step(0.5, fract(c.y * 0.5 + time * 18.0)));
    float signal = max(y, edge * edgeAmount) * mix(0.08, 1.0 + flash, burst) * scan;
    float x = c.x / width;
    float v = sstep(0.0, 0.22, x) * sstep(0.0, 0.22, 1.0 - x);
    return grey(signal * mix(0.35, 1.0, v));
}
)";

}  // namespace

BlackoutStrobeGateVisualizer::BlackoutStrobeGateVisualizer()
    : ProceduralVisualizer("viz-blackout-strobe-gate", "Blackout Strobe Gate",
                           VisualizerBlend::sourceOver) {}

std::vector<TunableParameter> BlackoutStrobeGateVisualizer::parameters() {
    std::vector<TunableParameter> list;
    list.push_back(plainParameter("gate", "Gate", {0, 1}, 0.78, gate));
    list.push_back(plainParameter("flash", "Flash", {0, 2}, 0.58, flash));
    list.push_back(plainParameter("edgeAmount", "Edge Amount", {0, 2}, 0.46, edgeAmount));
    list.push_back(plainParameter("crush", "Black Crush", {0, 1}, 0.66, crush));
    list.push_back(plainParameter("scanlines", "Scanlines", {0, 1}, 0.28, scanlines));
    // Jitter's own value type builds its entries. The loop takes them by mutable reference so that
    // they can be moved into the list.
    for (TunableParameter& p : jitterValue.parameters("jitter", "Jitter", {0, 80}, "%.2f")) {
        list.push_back(std::move(p));
    }
    return list;
}

// The prelude goes first because GLSL needs a function declared before it is called.
std::string BlackoutStrobeGateVisualizer::kernelSource() const {
    return GlitchKernelPrelude::source() + kernelFunction;
}

std::vector<KernelArgument> BlackoutStrobeGateVisualizer::kernelArguments(
    const VisualizerFrame& frame) {
    const double scale = frame.unitScale();
    // These six values fill `gate` to `jitter`; the kernel's width, height, time and beat come
    // from the frame through the helper.
    return GlitchKernelPrelude::arguments(
        frame, {gate, flash, edgeAmount, crush, scanlines, jitterValue.pixels(scale)});
}

}  // namespace lumetra
