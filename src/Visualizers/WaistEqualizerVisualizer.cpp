/*
 * Draws tinted rings around a point of the picture in one GPU kernel, which mixes them into the
 * upstream picture itself and returns an opaque result. render() converts the relative origin to
 * pixels, supplies a white mask when there is no person mask, and passes the beat pulse and frame
 * time along. The motion depends on the frame time alone, with no state kept between frames.
 */
#include "Visualizers/WaistEqualizerVisualizer.h"

#include "Styles/PlainParameter.h"

namespace lumetra {

namespace {

constexpr const char* source = R"(
vec4 waistEq(Sampler src, Sampler mask, float originXpx, float originYpx, float wavelength,
             float falloff, float speed, float beatReact, float beatPulseV, float personGate,
             float hueR, float hueG, float hueB, float amount, float harmonics, float ringWidth,
             float t) {
    vec2 c = destCoord();
    float dist = length(c - vec2(originXpx, originYpx));
    float envelope = exp(-dist / max(falloff, 8.0));
    float beatGain = mix(1.0, beatPulseV, beatReact);
    int count = int(clamp(harmonics, 1.0, 5.0));
    float crest = 0.0;
    for (int i = 0; i < count; ++i) {
        float k = 1.0 + 0.5 * float(i);
        float lambda = max(wavelength, 8.0) / k;
        float phase = dist / lambda * 6.2831853 - t * speed * k * 0.1;
        // 1 on a crest band, 0 half-way between: one crest per lambda.
        float cw = abs(sin(phase * 0.5));
        crest += smoothstep(1.0 - clamp(ringWidth / lambda, 0.05, 0.45), 1.0, cw);
    }
    crest = clamp(crest / float(count), 0.0, 1.0);
    float gateV = mix(1.0, sampleImage(mask, c).r, personGate);
    float v = envelope * beatGain * crest * gateV * amount;
    vec4 base = sampleImage(src, c);
    return vec4(mix(base.rgb, vec3(hueR, hueG, hueB), clamp(v, 0.0, 1.0)), 1.0);
}
)";

}  // namespace

// The number after each range repeats the member's initialiser in the header; keep the two equal.
std::vector<TunableParameter> WaistEqualizerVisualizer::parameters() {
    return {
        plainParameter("originX", "Origin X", {0, 1}, 0.5, originX_),
        plainParameter("originY", "Origin Y", {0, 1}, 0.55, originY_),
        plainParameter("wavelength", "Ring Spacing", {20, 300}, 90, wavelength_),
        plainParameter("falloff", "Falloff", {60, 1200}, 360, falloff_),
        plainParameter("speed", "Speed", {-20, 20}, 6, speed_),
        plainParameter("ringWidth", "Ring Width", {1, 30}, 6, ringWidth_),
        plainParameter("beatReact", "Beat React", {0, 1}, 0.6, beatReact_),
        plainParameter("personGate", "Person Gate", {0, 1}, 0, personGate_),
        plainParameter("hueR", "Hue R", {0, 1}, 1, hueR_),
        plainParameter("hueG", "Hue G", {0, 1}, 1, hueG_),
        plainParameter("hueB", "Hue B", {0, 1}, 1, hueB_),
        plainParameter("amount", "Amount", {0, 1}, 0.9, amount_),
        plainParameter("harmonics", "Harmonics", {1, 5}, 2, harmonics_, "%.0f"),
    };
}

const ClassKernel& WaistEqualizerVisualizer::classKernel() {
    // Never destroyed: the warm-up thread may still be compiling it when the process exits.
    static const ClassKernel& k = *new ClassKernel("WaistEqualizer", "waistEq", source);
    return k;
}

std::optional<Image> WaistEqualizerVisualizer::render(const VisualizerFrame& frame) {
    const ImageKernel* k = classKernel().get();
    if (!k) {
        return std::nullopt;
    }
    const Rect extent = frame.extent;
    // Without a person mask every pixel passes the gate.
    Image mask =
        frame.personMask ? *frame.personMask : Image::constantColor(Color::white()).cropped(extent);
    // originY counts from the top of the picture.
    float originX = float(extent.minX() + extent.width * originX_);
    // The kernel's y grows upwards, hence the subtraction from maxY: for a picture 1080 high
    // starting at 0, 0.55 gives 1080 - 594 = 486.
    float originY = float(extent.maxY() - extent.height * originY_);
    // These values match waistEq's parameters by position, not by name; ringWidth comes after
    // harmonics here, unlike in parameters().
    Image layer = k->apply(extent, {frame.upstream, mask, originX, originY, float(wavelength_),
                                    float(falloff_), float(speed_), float(beatReact_),
                                    float(frame.beatPulse()), float(personGate_), float(hueR_),
                                    float(hueG_), float(hueB_), float(amount_), float(harmonics_),
                                    float(ringWidth_), float(frame.time)})
                      .cropped(extent);
    // The kernel has already mixed the picture in, so with no layer the picture simply stays as it
    // was.
    if (layer.isEmpty()) {
        return std::nullopt;
    }
    return layer;
}

}  // namespace lumetra
