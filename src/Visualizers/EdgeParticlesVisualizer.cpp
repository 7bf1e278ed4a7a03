/*
 * Scatters flickering grains near the picture's edges and adds them to it. render() turns the
 * drift's angle and speed into a vector, runs one kernel over the upstream picture and composites
 * the grains on top. A positive person gate then blends that result with the plain upstream
 * through a mask. The kernel is shared by all instances, and movement comes from the frame's time
 * alone, so render() keeps nothing between frames.
 */
#include "Visualizers/EdgeParticlesVisualizer.h"

#include "Styles/PlainParameter.h"
#include "Visualizers/PersonGate.h"

#include <cmath>
#include <numbers>

namespace lumetra {

namespace {

// Thirteen edge measurements (the centre and three steps in four directions) of eight samples
// each, plus one for the colour, make 105 samples a pixel. At a spread of 14 the steps are about
// 4.67, 9.33 and 14 pixels. The chance of a grain, p, follows the edge as far as edgeBias says:
// density 0.55 and bias 0.85 give 0.55 on a full edge and 0.0825 on a flat area. floor(t * 60.0)
// reseeds the pattern 60 times per unit of time. The colour is returned premultiplied by alpha.
constexpr const char* source = R"(
float hash21(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

float lumaAt(Sampler src, vec2 p) {
    return dot(sampleImage(src, p).rgb, vec3(0.2126, 0.7152, 0.0722));
}

// Sobel magnitude of the luminance around c: eight samples, no pass of its own.
float edgeMag(Sampler src, vec2 c) {
    float tl = lumaAt(src, c + vec2(-1.0, -1.0));
    float t = lumaAt(src, c + vec2(0.0, -1.0));
    float tr = lumaAt(src, c + vec2(1.0, -1.0));
    float l = lumaAt(src, c + vec2(-1.0, 0.0));
    float r = lumaAt(src, c + vec2(1.0, 0.0));
    float bl = lumaAt(src, c + vec2(-1.0, 1.0));
    float b = lumaAt(src, c + vec2(0.0, 1.0));
    float br = lumaAt(src, c + vec2(1.0, 1.0));
    float gx = (tr + 2.0 * r + br) - (tl + 2.0 * l + bl);
    float gy = (bl + 2.0 * b + br) - (tl + 2.0 * t + tr);
    return clamp(sqrt(gx * gx + gy * gy) * 1.6, 0.0, 1.0);
}

vec4 edgeParticles(Sampler src, float density, float spread, float edgeBias, float driftX,
                   float driftY, float hueR, float hueG, float hueB, float inheritColor,
                   float amount, float t) {
    vec2 c = destCoord();
    // The strongest edge within the spread along both axes.
    float em = edgeMag(src, c);
    for (int i = 1; i <= 3; ++i) {
        float off = float(i) * spread / 3.0;
        em = max(em, edgeMag(src, c + vec2(off, 0.0)));
        em = max(em, edgeMag(src, c - vec2(off, 0.0)));
        em = max(em, edgeMag(src, c + vec2(0.0, off)));
        em = max(em, edgeMag(src, c - vec2(0.0, off)));
    }
    float p = mix(density, density * em, edgeBias);
    vec2 drifted = c - vec2(driftX, driftY) * t;
    float r = hash21(floor(drifted) + floor(t * 60.0));
    float on = r >= 1.0 - p ? 1.0 : 0.0;
    float v = on * (0.6 + 0.4 * hash21(drifted + 17.0));
    vec3 cam = sampleImage(src, c).rgb;
    vec3 col = mix(vec3(hueR, hueG, hueB), cam, inheritColor);
    float a = v * amount;
    return vec4(col * a, a);
}
)";

}  // namespace

std::vector<TunableParameter> EdgeParticlesVisualizer::parameters() {
    // The angle is in radians, as std::cos and std::sin in render() take it, and covers a full
    // turn.
    constexpr double pi = std::numbers::pi;
    return {
        plainParameter("density", "Density", {0, 1}, 0.55, density_),
        plainParameter("spread", "Spread", {1, 40}, 14, spread_),
        plainParameter("edgeBias", "Edge Bias", {0, 1}, 0.85, edgeBias_),
        plainParameter("driftSpeed", "Drift Speed", {0, 60}, 8, driftSpeed_),
        plainParameter("driftAngle", "Drift Angle", {-pi, pi}, 0, driftAngle_),
        plainParameter("hueR", "Hue R", {0, 1}, 0.95, hueR_),
        plainParameter("hueG", "Hue G", {0, 1}, 0.78, hueG_),
        plainParameter("hueB", "Hue B", {0, 1}, 0.2, hueB_),
        plainParameter("inheritColor", "Inherit Color", {0, 1}, 0, inheritColor_),
        plainParameter("amount", "Amount", {0, 1}, 0.85, amount_),
        plainParameter("personGate", "Person Gate", {0, 1}, 0, personGate_),
    };
}

const ClassKernel& EdgeParticlesVisualizer::classKernel() {
    // Never destroyed: the warm-up thread may still be compiling it when the process exits.
    static const ClassKernel& k = *new ClassKernel("EdgeParticles", "edgeParticles", source);
    return k;
}

std::optional<Image> EdgeParticlesVisualizer::render(const VisualizerFrame& frame) {
    const ImageKernel* k = classKernel().get();
    if (!k) {
        return std::nullopt;
    }
    const Rect extent = frame.extent;
    // Angle 0 at speed 8 gives (8, 0), in pixels per unit of time; the shader multiplies the
    // vector by the frame's time.
    float driftX = float(std::cos(driftAngle_) * driftSpeed_);
    float driftY = float(std::sin(driftAngle_) * driftSpeed_);
    // The kernel reads up to the spread and one pixel beyond it around each pixel.
    double margin = (std::isfinite(spread_) ? std::abs(spread_) : 0) + 4;
    // The list must match the shader's parameters in order, from the upstream picture to the time.
    Image particles = k->apply(extent,
                               {frame.upstream, float(density_), float(spread_), float(edgeBias_),
                                driftX, driftY, float(hueR_), float(hueG_), float(hueB_),
                                float(inheritColor_), float(amount_), float(frame.time)},
                               margin)
                          .cropped(extent);
    Image layer = particles.composited(CompositeMode::addition, frame.upstream).cropped(extent);
    // With the gate at 0 or no mask for this frame, grains stay over the whole picture.
    if (personGate_ > 0 && frame.personMask) {
        layer =
            layer.blendedWithMask(frame.upstream, personGateMask(*frame.personMask, personGate_))
                .cropped(extent);
    }
    return layer;
}

}  // namespace lumetra
