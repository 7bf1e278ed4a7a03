/*
 * Draws a spectrum from three band levels and an onset, as bars or as rings. For each frame
 * `kernelArguments` asks `drawnSignal` for the levels, which come from the audio analysis or else
 * from the tempo clock, and sends them with the tunables and the frame size to the kernel text
 * that `kernelSource` returns. The values reach the kernel by position alone, so its parameter
 * list and the argument list must change together.
 */
#include "Visualizers/BandsVisualizer.h"

#include "Styles/PlainParameter.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// In the bar branch, cell 12 of 24 samples the spectrum at t = 12.5 / 24 = 0.52, just above the
// mid band. A full bar tops out at 0.06 + 0.74 = 0.80 of the height, and the cap is suppressed
// below h = 0.01 so that silent bars leave no line. The rings rest at radii 0.24, 0.48 and 0.72 of
// half the shorter side. The low ring at full level and onset 1 reaches 0.24 + 0.14 + 0.08 = 0.46,
// still inside the resting mid ring. Both branches return colour already multiplied by its
// coverage.
constexpr const char* source = R"(
float hash21(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

// Bass warm, mids green, highs blue; amount 0 is white.
vec3 bandColor(float t, float amount) {
    vec3 lowC = vec3(1.0, 0.26, 0.18);
    vec3 midC = vec3(0.25, 0.95, 0.45);
    vec3 highC = vec3(0.30, 0.62, 1.0);
    vec3 c = t < 0.5 ? mix(lowC, midC, t * 2.0) : mix(midC, highC, (t - 0.5) * 2.0);
    return mix(vec3(1.0), c, amount);
}

float spectrumAt(float t, vec3 b) {
    float s = t * 2.0;
    return s < 1.0 ? mix(b.x, b.y, smoothstep(0.0, 1.0, s))
                   : mix(b.y, b.z, smoothstep(0.0, 1.0, s - 1.0));
}

kernel vec4 bandsScene(float low, float mid, float high, float onset, float shape, float gain,
                       float thickness, float colorAmount, float brightness, float width,
                       float height, float time) {
    vec2 c = destCoord();
    vec2 uv = c / vec2(max(width, 1.0), max(height, 1.0));
    vec3 b = clamp(vec3(low, mid, high) * gain, 0.0, 1.0);
    if (shape < 0.5) {
        float fx = uv.x * 24.0;
        float idx = floor(fx);
        float cellX = fract(fx);
        float t = (idx + 0.5) / 24.0;
        float wob = 0.80 + 0.20 * hash21(vec2(idx, floor(time * 8.0)));
        float h = clamp(spectrumAt(t, b) * wob + onset * 0.12 * hash21(vec2(idx, 3.0)), 0.0, 1.0);
        float barW = mix(0.25, 0.92, thickness);
        float inBar = abs(cellX - 0.5) < barW * 0.5 ? 1.0 : 0.0;
        float top = 0.06 + h * 0.74;
        float fill = uv.y >= 0.06 && uv.y <= top ? inBar : 0.0;
        float seg = 0.62 + 0.38 * step(0.3, fract(uv.y * 40.0));
        float cap = inBar * (1.0 - smoothstep(0.0, 0.012, abs(uv.y - top))) * step(0.01, h);
        float intensity = clamp((fill * seg * 0.85 + cap) * brightness, 0.0, 1.0);
        return vec4(bandColor(t, colorAmount) * intensity, intensity);
    }
    vec2 p = (c - 0.5 * vec2(width, height)) / (0.5 * max(min(width, height), 1.0));
    float r = length(p);
    vec3 color = vec3(0.0);
    for (int i = 0; i < 3; ++i) {
        float v = b[i];
        float radius = 0.24 + 0.24 * float(i) + v * 0.14 + (i == 0 ? onset * 0.08 : 0.0);
        float hw = mix(0.012, 0.06, thickness) * (0.55 + v);
        float d = abs(r - radius);
        float ring = 1.0 - smoothstep(0.6 * hw, hw, d);
        float glow = exp(-d * d / (hw * hw * 6.0)) * 0.35;
        float intensity = (ring * (0.35 + 0.65 * v) + glow * v) * brightness;
        color += bandColor(float(i) * 0.5, colorAmount) * intensity;
    }
    color = clamp(color, 0.0, 1.0);
    return vec4(color, max(color.r, max(color.g, color.b)));
}
)";

double finiteOrZero(double v) {
    return std::isfinite(v) ? v : 0.0;
}

// (1 − frac(x))³, 1 for a position that is not finite.
double pulse(double x) {
    double f = x - std::floor(x);
    // Written as a negated test so that NaN, which fails every comparison, lands here too; an
    // infinite x also gives NaN in the subtraction. A tiny negative x such as -1e-20 rounds to f =
    // 1 and counts as the start of a beat instead of its end.
    if (!(f < 1)) {
        return 1;
    }
    return (1 - f) * (1 - f) * (1 - f);
}

}  // namespace

BandsVisualizer::BandsVisualizer()
    : ProceduralVisualizer("viz-bands", "Bands", VisualizerBlend::screen) {}

// The defaults listed here repeat the member initialisers in the header, so a change to one needs
// the same change in the other.
std::vector<TunableParameter> BandsVisualizer::parameters() {
    return {
        plainParameter("shape", "Bars / Rings", {0, 1}, 0, shape_, "%.0f"),
        plainParameter("gain", "Gain", {0, 2}, 1, gain_),
        plainParameter("thickness", "Thickness", {0, 1}, 0.55, thickness_),
        plainParameter("colorAmount", "Colour", {0, 1}, 1, colorAmount_),
        plainParameter("brightness", "Brightness", {0, 2}, 1, brightness_),
    };
}

std::string BandsVisualizer::kernelSource() const {
    return source;
}

AudioFrame BandsVisualizer::drawnSignal(const VisualizerFrame& frame) {
    // Audio that is present but silent still takes this path and draws zero levels; the beat
    // pattern needs the audio to be absent.
    if (frame.audio) {
        const AudioFrame& a = *frame.audio;
        return {finiteOrZero(a.level), finiteOrZero(a.low), finiteOrZero(a.mid),
                finiteOrZero(a.high), finiteOrZero(a.onset)};
    }
    // At beat position 2.5, low is 0.5³ = 0.125, while mid and high have just restarted at 0.7 and
    // 0.5, so level is 0.7 and onset is 0.125² = 0.016.
    double beats = BeatMath::position(frame.clock, frame.bpm, frame.time, frame.beatAnchorTime);
    AudioFrame signal;
    signal.low = pulse(beats);
    signal.mid = 0.7 * pulse(2 * beats);
    signal.high = 0.5 * pulse(4 * beats);
    signal.level = std::max({signal.low, signal.mid, signal.high});
    // Squaring makes the onset die away faster than the low band it follows.
    signal.onset = signal.low * signal.low;
    return signal;
}

std::vector<KernelArgument> BandsVisualizer::kernelArguments(const VisualizerFrame& frame) {
    AudioFrame s = drawnSignal(frame);
    // Halves away from zero.
    double shape = std::round(shape_);
    // Same order as the parameters of `bandsScene`; `level` is left out because the kernel has no
    // use for it.
    return {float(s.low),
            float(s.mid),
            float(s.high),
            float(s.onset),
            float(shape),
            float(gain_),
            float(thickness_),
            float(colorAmount_),
            float(brightness_),
            float(frame.extent.width),
            float(frame.extent.height),
            float(frame.time)};
}

Rect BandsVisualizer::regionOfInterest(const Rect& outputRect, const Rect&, double) const {
    return outputRect;
}

}  // namespace lumetra
