/*
 * Turns the picture into two flat colours in a GPU kernel, by comparing each pixel's luminance
 * with a threshold that noise pushes up and down. render() fetches the shared kernel, runs it on
 * the upstream picture with the current parameter values, and then blends with the untouched
 * picture through the person mask if that is wanted. The kernel keeps nothing between frames: the
 * drift of the noise comes from the frame time alone.
 */
#include "Visualizers/ThresholdBleedVisualizer.h"

#include "Styles/PlainParameter.h"
#include "Visualizers/PersonGate.h"

namespace lumetra {

namespace {

// The three noise layers weigh 0.5 + 0.25 + 0.125 = 0.875, so the division brings n back to 0..1.
// With threshold 0.55 and bleed 0.3 the displaced threshold then lies between 0.40 and 0.70.
// Luminance above it gives mask 1, which is paper, and below it ink; invert swaps the two. The
// floor of 0.001 on softness keeps the smoothstep edges apart, since GLSL leaves equal edges
// undefined.
constexpr const char* source = R"(
float hash21(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }

float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

vec4 thresholdBleed(Sampler src, float threshold, float bleed, float scale, float speed,
                    float softness, float inkR, float inkG, float inkB, float paperR,
                    float paperG, float paperB, float invert, float t) {
    vec2 c = destCoord();
    vec4 col = sampleImage(src, c);
    float lum = dot(col.rgb, vec3(0.2126, 0.7152, 0.0722));
    vec2 p = c * scale;
    float n = 0.5 * vnoise(p + t * speed) + 0.25 * vnoise(p * 2.13 - t * speed * 0.7) +
              0.125 * vnoise(p * 4.21 + t * speed * 1.3);
    n = n / 0.875;
    float displaced = threshold + (n - 0.5) * bleed;
    float w = max(softness, 0.001);
    float mask = smoothstep(displaced - w, displaced + w, lum);
    if (invert > 0.5) {
        mask = 1.0 - mask;
    }
    return vec4(mix(vec3(inkR, inkG, inkB), vec3(paperR, paperG, paperB), mask), 1.0);
}
)";

}  // namespace

// The number after each range equals the member's initialiser in the header, so change both
// together.
std::vector<TunableParameter> ThresholdBleedVisualizer::parameters() {
    return {
        plainParameter("threshold", "Threshold", {0, 1}, 0.55, threshold_),
        plainParameter("bleed", "Bleed", {0, 1}, 0.3, bleed_),
        plainParameter("bleedScale", "Bleed Scale", {0.002, 0.05}, 0.012, bleedScale_, "%.3f"),
        plainParameter("bleedSpeed", "Bleed Speed", {0, 2}, 0, bleedSpeed_),
        plainParameter("softness", "Edge Softness", {0, 0.5}, 0.05, softness_),
        plainParameter("inkR", "Ink R", {0, 1}, 0.07, inkR_),
        plainParameter("inkG", "Ink G", {0, 1}, 0.07, inkG_),
        plainParameter("inkB", "Ink B", {0, 1}, 0.08, inkB_),
        plainParameter("paperR", "Paper R", {0, 1}, 0.96, paperR_),
        plainParameter("paperG", "Paper G", {0, 1}, 0.93, paperG_),
        plainParameter("paperB", "Paper B", {0, 1}, 0.86, paperB_),
        plainParameter("invert", "Invert (0/1)", {0, 1}, 0, invert_, "%.0f"),
        plainParameter("personOnly", "Person Only", {0, 1}, 0, personOnly_),
    };
}

// Initialisation of a local static is guarded by the language, so two threads arriving together
// still build one kernel.
const ClassKernel& ThresholdBleedVisualizer::classKernel() {
    // Never destroyed: the warm-up thread may still be compiling it when the process exits.
    static const ClassKernel& k = *new ClassKernel("ThresholdBleed", "thresholdBleed", source);
    return k;
}

std::optional<Image> ThresholdBleedVisualizer::render(const VisualizerFrame& frame) {
    const ImageKernel* k = classKernel().get();
    if (!k) {
        return std::nullopt;
    }
    // The arguments are positional: they follow the parameters of thresholdBleed in order, with
    // the time last, so a new shader parameter needs its value at the same place here.
    const Rect extent = frame.extent;
    // The kernel reads only the pixel it draws.
    Image layer =
        k->apply(extent, {frame.upstream, float(threshold_), float(bleed_), float(bleedScale_),
                          float(bleedSpeed_), float(softness_), float(inkR_), float(inkG_),
                          float(inkB_), float(paperR_), float(paperG_), float(paperB_),
                          float(invert_), float(frame.time)})
            .cropped(extent);
    // An empty result falls back to the picture itself, so the frame passes through unchanged.
    if (layer.isEmpty()) {
        layer = frame.upstream;
    }
    if (personOnly_ > 0 && frame.personMask) {
        layer =
            layer.blendedWithMask(frame.upstream, personGateMask(*frame.personMask, personOnly_))
                .cropped(extent);
    }
    return layer;
}

}  // namespace lumetra
