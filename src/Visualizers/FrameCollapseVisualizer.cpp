/*
 * Supplies a band-glitch kernel and its arguments to the procedural base class. kernelSource()
 * puts the glitch prelude ahead of the kernel, which uses its helpers, and kernelArguments() hands
 * over the tunable values for the current frame. The order of that list and of the kernel's
 * parameters must stay the same.
 */
#include "Visualizers/FrameCollapseVisualizer.h"

#include "Styles/PlainParameter.h"
#include "Visualizers/GlitchKernelPrelude.h"

namespace lumetra {

namespace {

// With 56 bands on a picture 1080 high a band is 19.3 px, of which the first 12%, 2.3 px, is
// black. The beat raises the tick rate from 7 to 22 per second and lowers the gate threshold from
// 0.58 to 0.23. The five trail taps lie 14 * smear px apart, 7.7 at 0.55; with the gate closed
// they fall on the pixel itself, so the trail is 5/6 of its own highlight.
constexpr const char* kernelFunction = R"(
kernel vec4 frameCollapse(Sampler src, float bands, float offset, float quantize,
                          float whiteClip, float smear, float flicker, float width, float height,
                          float time, float beat) {
    vec2 c = destCoord();
    float bandH = max(2.0, height / max(1.0, bands));
    float band = floor(c.y / bandH);
    float tick = floor(time * mix(7.0, 22.0, beat));
    float gate = H(band, tick) >= 0.58 - 0.35 * beat ? 1.0 : 0.0;
    float jump = (H(band * 3.1, tick + 9.0) - 0.5) * offset * gate;
    // quantize 1 repeats the band's centre row over the whole band.
    vec2 q = mix(c + vec2(jump, 0.0), vec2(c.x + jump, (band + 0.5) * bandH), quantize);
    float l = L(src, q);
    float hot = sstep(whiteClip, 1.0, l);
    float tone = mix(0.22 * l, 1.0, hot);
    float trail = 0.0;
    for (int i = 1; i <= 5; ++i) {
        float k = float(i);
        float lit = sstep(whiteClip, 1.0, L(src, q - vec2(k * 14.0 * smear * gate, 0.0)));
        trail = max(trail, lit * (1.0 - k / 6.0));
    }
    tone += trail * smear;
    float gap = step(0.12, fract(c.y / bandH));
    float blink = mix(1.0, 0.55 + 0.45 * H(band, tick + 31.0), flicker);
    return grey(tone * gap * blink);
}
)";

}  // namespace

FrameCollapseVisualizer::FrameCollapseVisualizer()
    : ProceduralVisualizer("viz-frame-collapse", "Frame Collapse", VisualizerBlend::sourceOver) {}

std::vector<TunableParameter> FrameCollapseVisualizer::parameters() {
    std::vector<TunableParameter> list;
    list.push_back(plainParameter("bands", "Bands", {8, 160}, 56, bands, "%.0f"));
    // The returned list is a temporary, so its entries can be moved out.
    for (TunableParameter& p : offsetValue.parameters("offset", "Offset", {0, 240}, "%.2f")) {
        list.push_back(std::move(p));
    }
    list.push_back(plainParameter("quantize", "Quantize", {0, 1}, 0.72, quantize));
    list.push_back(plainParameter("whiteClip", "White Clip", {0, 1}, 0.68, whiteClip));
    list.push_back(plainParameter("smear", "Smear", {0, 1}, 0.55, smear));
    list.push_back(plainParameter("flicker", "Flicker", {0, 1}, 0.45, flicker));
    return list;
}

std::string FrameCollapseVisualizer::kernelSource() const {
    return GlitchKernelPrelude::source() + kernelFunction;
}

std::vector<KernelArgument> FrameCollapseVisualizer::kernelArguments(const VisualizerFrame& frame) {
    const double scale = frame.unitScale();
    // Matched by position to the kernel's parameters from bands to flicker; the offset goes in as
    // pixels for this frame's scale.
    return GlitchKernelPrelude::arguments(
        frame, {bands, offsetValue.pixels(scale), quantize, whiteClip, smear, flicker});
}

}  // namespace lumetra
