/*
 * Describes ten looks as GLSL kernels held as text, each with six tunable parameters, and turns
 * them into visualizers. makeAll() calls look() for each one, which puts the shared functions of
 * common() ahead of that look's kernel, and then moves the descriptions into
 * SilhouetteKernelVisualizer objects. The kernels share one shape: picture, mask, the six
 * parameters, then the frame's size, time, beat and hasMask, with three audio bands more for the
 * backlight wall. They keep no state between frames. Each parameter list follows the order of its
 * kernel's arguments, and the two have to be changed together.
 */
#include "Visualizers/SilhouetteShowPackVisualizers.h"

#include "Visualizers/ComputeHashPrelude.h"
#include "Visualizers/KernelSnippets.h"
#include "Visualizers/SilhouetteKernelVisualizer.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

using Look = SilhouetteKernelVisualizer::Look;

// The three looks blended this way return their brightness as alpha as well, so a pixel with
// nothing lit is zero in all four channels.
constexpr VisualizerBlend screen = VisualizerBlend::screen;
// Five of the six looks using this return alpha 1 and so replace the picture beneath; the
// backlight wall varies its alpha.
constexpr VisualizerBlend sourceOver = VisualizerBlend::sourceOver;
constexpr VisualizerBlend multiply = VisualizerBlend::multiply;
// Names the bare flag that ends a parameter's spec. The corona's radius, which its kernel adds
// straight to pixel coordinates, is the only spec that passes it.
constexpr bool pixels = true;

// After the hash and the shared helpers. Loops have constant bounds.
constexpr const char* preamble = R"(
float H(vec2 p) {
    return hash21(p);
}

float valueNoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(H(i), H(i + vec2(1.0, 0.0)), u.x), mix(H(i + vec2(0.0, 1.0)),
               H(i + vec2(1.0, 1.0)), u.x), u.y);
}

float fbm(vec2 p) {
    float value = 0.0;
    float amplitude = 0.5;
    for (int octave = 0; octave < 4; ++octave) {
        value += amplitude * valueNoise(p);
        p = p * 2.03 + 19.7;
        amplitude *= 0.5;
    }
    return value;
}

float L(Sampler s, vec2 x) {
    return luma(sampleImage(s, x).rgb);
}

float M(Sampler m, vec2 x) {
    return sampleImage(m, x).r;
}

float E(Sampler m, vec2 x) {
    float dx = abs(M(m, x + vec2(1.0, 0.0)) - M(m, x - vec2(1.0, 0.0)));
    float dy = abs(M(m, x + vec2(0.0, 1.0)) - M(m, x - vec2(0.0, 1.0)));
    return min(1.0, (dx + dy) * 4.0);
}

vec4 opaqueGrey(float s) {
    float v = sat(s);
    return vec4(v, v, v, 1.0);
}

vec4 screenGrey(float s) {
    float v = sat(s);
    return vec4(v, v, v, v);
}
)";

// The wall is two calls of bulbLayer, the larger cells first. With grid 8 and a shorter side of
// 1080, a cell is 135 pixels and the layers use 229.5 and 145.8. Jitter and sway can carry a bulb
// more than a cell from home, which is why each pixel searches 5 by 5 cells. The nine mask reads
// keep the largest value, widening the person by pad, about 59 pixels here, so the wall fades
// before it reaches the outline. light adds up over the bulbs, while alphaLight keeps the
// strongest.
constexpr const char* faintBacklightWall = R"(
// One layer of bulbs on cells of size k: light gains their colour, alpha their coverage.
void bulbLayer(vec2 c, float k, float v, float t, float bulbSize, float bloom, float organic,
               float flicker, float beat, float low, float mid, float high, inout vec3 light,
               inout float alphaLight) {
    vec2 drift = vec2(sin(t * (0.07 + 0.03 * v)), cos(t * (0.05 + 0.02 * v))) * k * organic *
                 (0.18 + 0.08 * v);
    vec2 w = c + drift;
    w.x += (fbm(c * (0.004 + 0.002 * v) + 17.0 * v) - 0.5) * k * organic * (1.8 + v);
    w.y += (fbm(c.yx * (0.005 + 0.002 * v) - 23.0 * v) - 0.5) * k * organic * (1.2 + 0.4 * v);
    vec2 home = floor(w / k);
    float threshold = mix(0.86, 0.62, v) + 0.04 * organic;
    float dim = mix(0.82, 0.38, v);
    for (int oy = -2; oy <= 2; ++oy) {
        for (int ox = -2; ox <= 2; ++ox) {
            vec2 id = home + vec2(float(ox), float(oy));
            float exists = H(id + 101.7 * v) >= threshold ? 1.0 : 0.0;
            vec2 centre = (id + 0.5 + (vec2(H(id + 13.0 * v), H(id + 29.0 * v)) - 0.5) *
                                          organic * (0.95 + 0.55 * v)) * k;
            centre.x += sin(0.73 * id.y + 0.19 * id.x + 2.1 * v) * k * organic * 0.42;
            centre.y += sin(0.51 * id.x - 1.7 * v) * k * organic * 0.22;
            float radius = k * bulbSize * mix(0.22, 0.64, H(id + 41.0 * v)) *
                           mix(0.76, 1.22, 1.0 - v);
            vec2 d = (w - centre) / vec2(mix(0.62, 1.72, H(id + 52.0 * v)),
                                         mix(0.68, 1.20, H(id + 61.0 * v)));
            vec2 q = abs(d) - vec2(0.88 * radius, 0.60 * radius);
            float sd = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0);
            float core = sstep(radius * (0.20 + 0.20 * organic), -0.16 * radius, sd);
            float g = length(d) / max(radius, 0.001);
            float softGlow = exp(-g * g * mix(0.9, 2.1, organic)) * bloom;
            float haze = exp(-abs(d.y) / max(0.62 * radius, 0.001)) *
                         exp(-abs(d.x) / max(radius * (5.0 + 2.0 * v), 0.001)) * bloom * 0.10;
            float rate = mix(0.45, 7.5, H(id + 73.0 * v));
            float phase = 6.2831853 * H(id + 83.0 * v);
            float slowRate = mix(0.08, 0.55, H(id + 89.0 * v));
            float slow = 0.78 + 0.22 * sin(t * slowRate + 0.37 * phase);
            float fast = 0.84 + (0.16 + 0.22 * high) * sin(t * rate + phase);
            float randomStep = 0.82 + 0.28 * H(id + floor(0.7 * t * rate));
            float flick = mix(1.0, slow * fast * randomStep, flicker);
            float lift = 1.0 + (0.05 * beat + 0.32 * low) * H(id + 97.0 * v);
            float power = exists * flick * lift * mix(0.16, 1.10, H(id + 103.0 * v));
            float warm = H(id + 109.0 * v);
            vec3 amber = vec3(1.0, mix(0.48, 0.74, warm), mix(0.06, 0.24, warm));
            vec3 bulb = mix(amber, vec3(1.0, 0.92, 0.72), sat(0.72 * core + 0.18 * v + 0.28 * mid));
            light += bulb * (1.55 * core + 0.30 * softGlow + haze) * power * dim;
            alphaLight = max(alphaLight,
                             sat((0.72 * core + 0.14 * softGlow + 0.22 * haze) * power * dim));
        }
    }
}

// A warm, hazy wall of bulbs behind the person, who stays in front dimmed and rim-lit.
vec4 faintBacklightWall(Sampler src, Sampler mask, float grid, float bulbSize, float bloom,
                        float organic, float flicker, float rimLight, float width, float height,
                        float time, float beat, float hasMask, float low, float mid,
                        float high) {
    vec2 c = destCoord();
    vec2 uv = c / vec2(width, height);
    float pad = max(22.0, 0.055 * min(width, height));
    float diagonal = 0.7 * pad;
    float occ = M(mask, c);
    occ = max(occ, max(M(mask, c + vec2(pad, 0.0)), M(mask, c - vec2(pad, 0.0))));
    occ = max(occ, max(M(mask, c + vec2(0.0, pad)), M(mask, c - vec2(0.0, pad))));
    occ = max(occ, max(M(mask, c + vec2(diagonal, diagonal)), M(mask, c - vec2(diagonal, diagonal))));
    occ = max(occ, max(M(mask, c + vec2(diagonal, -diagonal)), M(mask, c - vec2(diagonal, -diagonal))));
    occ = sat(occ);
    float person = sstep(0.10, 0.74, occ);
    float backgroundGate = 1.0 - sstep(0.04, 0.70, occ);
    float rim = E(mask, c) * rimLight * (0.65 + 0.16 * bloom);
    float cell = min(width, height) / max(4.0, grid);
    float smoke = fbm(0.005 * c + vec2(0.014 * time, -0.009 * time));
    float dirt = fbm(0.028 * c + 31.0);
    vec3 light = vec3(0.0);
    float alphaLight = 0.0;
    bulbLayer(c, 1.70 * cell, 0.72, time, bulbSize, bloom, organic, flicker, beat, low, mid, high,
              light, alphaLight);
    bulbLayer(c, 1.08 * cell, 0.22, time + 17.0, bulbSize, bloom, organic, flicker, beat, low,
              mid, high, light, alphaLight);
    float vignette = sstep(0.0, 0.10, uv.x) * sstep(0.0, 0.10, 1.0 - uv.x) *
                     sstep(0.0, 0.08, uv.y) * sstep(0.0, 0.08, 1.0 - uv.y);
    vec3 base = vec3(0.020, 0.016, 0.012) * (0.55 + 0.85 * smoke) +
                vec3(0.12, 0.08, 0.025) * 0.18 * smoke;
    float grain = (H(floor(c) + floor(24.0 * time)) - 0.5) * 0.035;
    vec3 scene = sat(base + light * (0.34 + 0.20 * vignette) + grain + 0.018 * dirt);
    vec3 cam = sampleImage(src, c).rgb;
    float cl = luma(cam);
    vec3 background = mix(cam * (0.20 + 0.16 * cl), scene, 0.42 + 0.22 * alphaLight);
    vec3 foreground = cam * (0.34 + 0.14 * cl) + vec3(1.0, 0.74, 0.30) * rim;
    return vec4(mix(background, foreground, person),
                sat(backgroundGate * (0.32 + 0.24 * alphaLight) + 0.96 * person + 0.26 * rim));
}
)";

// Four arms of six samples give near, the mask's mean around the pixel. At radius 26, a pixel 10
// outside a straight, hard, vertical edge finds four samples of one arm inside: 4 / 24 = 0.167,
// times rim 1.8 is 0.3, times glow 1.6 is 0.48. Deep inside or far outside, near equals m and the
// rim vanishes. Multiplying the flecks by rim keeps them on the outline.
constexpr const char* silhouetteCorona = R"(
// A glowing rim about the outline from the mask's mean within radius, with scan flecks.
vec4 silhouetteCorona(Sampler src, Sampler mask, float radius, float rimGain, float core,
                      float glow, float sparks, float cool, float width, float height,
                      float time, float beat, float hasMask) {
    vec2 c = destCoord();
    float m = M(mask, c);
    float near = 0.0;
    for (int i = 1; i <= 6; ++i) {
        float r = radius * float(i) / 6.0;
        near += M(mask, c + vec2(r, 0.0)) + M(mask, c - vec2(r, 0.0)) +
                M(mask, c + vec2(0.0, r)) + M(mask, c - vec2(0.0, r));
    }
    near /= 24.0;
    float rim = sat((abs(near - m) + E(mask, c)) * rimGain);
    float flecks = step(0.88 - 0.28 * sparks, H(vec2(floor(c.y / 3.0), floor(24.0 * time)))) * rim;
    float s = rim * glow + m * core + flecks * (0.4 + beat);
    vec3 colour = mix(vec3(s), vec3(0.65 * s, 0.86 * s, s), cool);
    return vec4(sat(colour), sat(s));
}
)";

constexpr const char* bodyScanBeam = R"(
// A horizontal beam that scans up (down for a negative speed) through the person.
vec4 bodyScanBeam(Sampler src, Sampler mask, float beamY, float beamWidth, float speed,
                  float inside, float rimGain, float flash, float width, float height,
                  float time, float beat, float hasMask) {
    vec2 c = destCoord();
    float y = fract(beamY + 0.12 * time * speed);
    float beam = sstep(beamWidth, 0.0, abs(c.y / height - y));
    float m = M(mask, c);
    float s = m * inside * L(src, c) + E(mask, c) * rimGain + beam * (0.25 + m + beat * flash);
    return vec4(sat(vec3(0.78 * s, 0.92 * s, s)), 1.0);
}
)";

// The offset dx is shared by a whole row and scaled by beat, so without a beat nothing tears; at
// tear 36 and beat 1 it reaches 18 pixels either way. Mask, luma and edge are all read at q, which
// keeps the outline joined to the torn picture. invert swaps the two shades but not the rim, since
// E reads the mask itself.
constexpr const char* personVoidCutout = R"(
// The person as a dark void in a lit outline; rows of 5 pixels tear sideways on the beat.
vec4 personVoidCutout(Sampler src, Sampler mask, float voidAmount, float rimGain, float bg,
                      float tear, float grain, float invert, float width, float height,
                      float time, float beat, float hasMask) {
    vec2 c = destCoord();
    float dx = (H(vec2(floor(c.y / 5.0), floor(15.0 * time))) - 0.5) * tear * beat;
    vec2 q = c + vec2(dx, 0.0);
    float m = M(mask, q);
    if (invert > 0.5) {
        m = 1.0 - m;
    }
    float l = L(src, q);
    float noise = (H(floor(c) + floor(50.0 * time)) - 0.5) * grain;
    float s = mix(l * bg, l * (1.0 - voidAmount), m) + E(mask, q) * rimGain + noise;
    return opaqueGrey(s);
}
)";

// Distances are in units of the shorter side, so rings stay round; at 28 rings and a side of 1080
// they lie about 38.6 pixels apart. wave is 1 where fract gives 0.5 and falls to 0 by 0.164 of a
// spacing at the default decay. A beat of 1 moves the rings outward by 0.3 of a spacing. The
// 0.0001 keeps normalize from a zero vector at the exact centre.
constexpr const char* contourShockwave = R"(
// Rings travelling out from the middle (in for a negative speed), warping the outline.
vec4 contourShockwave(Sampler src, Sampler mask, float rings, float speed, float rimGain,
                      float warp, float brightness, float decay, float width, float height,
                      float time, float beat, float hasMask) {
    vec2 c = destCoord();
    vec2 centre = vec2(0.5 * width, 0.52 * height);
    vec2 p = (c - centre) / min(width, height);
    float r = length(p);
    float wave = 1.0 - sstep(0.02, 0.12 + 0.08 * decay,
                             abs(fract(r * rings - time * speed - 0.3 * beat) - 0.5));
    vec2 q = c + normalize(p + 0.0001) * wave * warp * 42.0;
    float rim = E(mask, q) * rimGain;
    float s = (wave * (0.15 + rim + 0.35 * M(mask, q)) + rim) * brightness;
    return screenGrey(s);
}
)";

// Nothing is compared or reordered: where the gate is open, a row reads the picture at one common
// offset, from 21.6 to 93.6 pixels with the defaults and no beat. Adding edge to the mask lets the
// gate open on the outline even where the mask alone is below threshold. max(2.0, bands) keeps the
// division from zero.
constexpr const char* maskPixelSort = R"(
// Rows inside the silhouette smeared sideways (to the right for direction 1, the left for
// -1), their highlights whitened.
vec4 maskPixelSort(Sampler src, Sampler mask, float sortAmount, float bands, float threshold,
                   float rimGain, float white, float direction, float width, float height,
                   float time, float beat, float hasMask) {
    vec2 c = destCoord();
    float row = floor(c.y / max(2.0, bands));
    float edge = E(mask, c);
    float gate = step(threshold, M(mask, c) + edge);
    float dx = direction * sortAmount * gate * (0.3 + beat + H(vec2(row, floor(10.0 * time))));
    float l = L(src, c + vec2(dx, 0.0));
    float s = l * (1.0 - 0.45 * gate) + gate * sstep(0.45, 1.0, l) * white + edge * rimGain;
    return opaqueGrey(s);
}
)";

// Ribbons lie height / count apart, and the sine moves them by up to bend spacings. 2.0 * m shifts
// the phase by two whole ribbons inside the person, which fract cancels, so the mask bends them
// only where it lies between 0 and 1, along a soft outline. The 18th power makes them thin: a
// tenth of a spacing from the middle, 0.8 to the 18th is about 0.02.
constexpr const char* silhouetteRibbonField = R"(
// Thin horizontal ribbons that bend over the person and flow with time.
vec4 silhouetteRibbonField(Sampler src, Sampler mask, float count, float flow, float bend,
                           float rimGain, float glow, float inside, float width, float height,
                           float time, float beat, float hasMask) {
    vec2 c = destCoord();
    float m = M(mask, c);
    float phase = c.y / height * count + sin(0.012 * c.x + time * flow) * bend + 2.0 * m;
    float ribbon = pow(1.0 - 2.0 * abs(fract(phase) - 0.5), 18.0);
    float rim = E(mask, c) * rimGain;
    float s = ribbon * (rim + m * inside + 0.25 * beat) * glow + rim;
    return screenGrey(s);
}
)";

// The gate opens where the drifting noise, raised a little by the beat, passes the threshold, and
// (1.0 - m) closes it on the person. Background that has gone turns to haze and not to black: with
// the gate at 1 and the defaults, a luma of 0.5 becomes 0.5 × 0.28 + 0.38 = 0.52.
constexpr const char* backgroundEvaporate = R"(
// The background dissolving into drifting noise while the person stays.
vec4 backgroundEvaporate(Sampler src, Sampler mask, float evaporate, float noise,
                         float person, float rimGain, float drift, float white, float width,
                         float height, float time, float beat, float hasMask) {
    vec2 c = destCoord();
    float n = fbm(0.018 * c + vec2(time * drift, -0.4 * time * drift));
    float m = M(mask, c);
    float gate = sstep(noise, 1.0, n + 0.12 * beat) * (1.0 - m);
    float l = L(src, c + vec2((n - 0.5) * 32.0 * evaporate, 0.0));
    float s = l * (m * person + (1.0 - m) * (1.0 - evaporate * gate)) + E(mask, c) * rimGain +
              gate * white;
    return opaqueGrey(s);
}
)";

// No face is looked for: the eyes lie at a fixed height, between 0.24 and 0.76 of the width, and
// head, which includes m, hides them off the person. The bell curve drops to 1/e at 1/26 of the
// height from faceBand, about 42 pixels on 1080. A wash of 0.62 lifts a luma of 0.3 to 0.734. At
// soft 1 the contrast curve has no effect.
constexpr const char* whiteMaskPossession = R"(
// A white wash over the person with glowing eyes across a band at faceBand.
vec4 whiteMaskPossession(Sampler src, Sampler mask, float faceBand, float eyes, float wash,
                         float rimGain, float red, float soft, float width, float height,
                         float time, float beat, float hasMask) {
    vec2 c = destCoord();
    vec2 uv = c / vec2(width, height);
    float m = M(mask, c);
    float l = L(src, c);
    float head = m * sstep(faceBand - 0.18, faceBand, uv.y) * sstep(faceBand + 0.22, faceBand, uv.y);
    float e = (uv.y - faceBand) * 26.0;
    float eyeLine = exp(-e * e) * sstep(0.24, 0.48, uv.x) * sstep(0.76, 0.52, uv.x);
    float s = mix(l, 1.0, wash * m) + E(mask, c) * rimGain + eyeLine * eyes * head * (0.6 + beat);
    s = mix(s, sstep(0.2, 1.0, s), 1.0 - soft);
    vec3 colour = mix(vec3(s), vec3(s, 0.75 * s, 0.78 * s), red);
    return vec4(sat(colour), 1.0);
}
)";

constexpr const char* shadowMultiplyStage = R"(
// A shade multiplied into the picture: person and background darkened apart, rim and strobe.
vec4 shadowMultiplyStage(Sampler src, Sampler mask, float personDark, float bgDark,
                         float rimGain, float strobe, float grain, float cool, float width,
                         float height, float time, float beat, float hasMask) {
    vec2 c = destCoord();
    float m = M(mask, c);
    float l = L(src, c);
    float shade = mix(1.0 - bgDark, 1.0 - personDark, m) + E(mask, c) * rimGain + beat * strobe +
                  (H(floor(c) + floor(30.0 * time)) - 0.5) * grain;
    float s = sat(l * shade);
    return vec4(mix(vec3(s), vec3(0.75 * s, 0.86 * s, s), cool), 1.0);
}
)";

// The list's elements are const, so the vector gets copies and outlives the braces at the call.
std::vector<MaskKernelParameter> specs(std::initializer_list<MaskKernelParameter> list) {
    return list;
}

// kernelName has to be the name of the function in code that draws the look. The two flags default
// to false; only the backlight wall sets them.
Look look(const char* id, const char* name, VisualizerBlend blend,
          std::vector<MaskKernelParameter> parameters, const char* kernelName, const char* code,
          bool requiresPersonMask = false, bool usesAudio = false) {
    return Look{.id = id,
                .name = name,
                .blend = blend,
                .requiresPersonMask = requiresPersonMask,
                .usesAudio = usesAudio,
                .parameters = std::move(parameters),
                .kernelName = kernelName,
                .source = SilhouetteShowPackVisualizers::common() + code};
}

}  // namespace

const std::string& SilhouetteShowPackVisualizers::common() {
    // The order matters, since GLSL needs a function declared before its use: H calls hash21, and
    // L, M and the grey helpers call luma, sampleImage and sat. The static is built on the first
    // call, and look() copies it.
    static const std::string text = std::string(ComputeHashPrelude::metalSource()) +
                                    std::string(KernelSnippets::helpers()) + preamble;
    return text;
}

std::vector<std::shared_ptr<Visualizer>> SilhouetteShowPackVisualizers::makeAll() {
    // clang-format off
    std::vector<Look> looks;
    // requiresPersonMask and usesAudio are both set here, and this kernel alone ends with low, mid
    // and high.
    looks.push_back(look("viz-faint-backlight-wall", "Faint Backlight Wall", sourceOver,
        specs({{"grid", "Light Grid", {4, 22}, "%.0f", 8},
               {"bulbSize", "Bulb Size", {0.2, 1.8}, "%.2f", 0.95},
               {"bloom", "Bloom", {0, 4}, "%.2f", 0.85},
               {"organic", "Organic", {0, 1}, "%.2f", 0.86},
               {"flicker", "Flicker", {0, 1}, "%.2f", 0.28},
               {"rimLight", "Rim Light", {0, 2.5}, "%.2f", 1.25}}),
        "faintBacklightWall", faintBacklightWall, true, true));
    // The sample count stays at 24 whatever the radius, so at 90 the samples of an arm lie 15
    // pixels apart and the glow turns coarser.
    looks.push_back(look("viz-silhouette-corona", "Silhouette Corona", screen,
        specs({{"radius", "Radius", {2, 90}, "%.2f", 26, pixels},
               {"rim", "Rim", {0, 4}, "%.2f", 1.8},
               {"core", "Core", {0, 2}, "%.2f", 0.25},
               {"glow", "Glow", {0, 4}, "%.2f", 1.6},
               {"sparks", "Sparks", {0, 2}, "%.2f", 0.6},
               {"cool", "Cool Tint", {0, 1}, "%.2f", 0.34}}),
        "silhouetteCorona", silhouetteCorona));
    // The id width feeds beamWidth, a share of the height, and not the frame's width. Its lowest
    // value keeps the two edges given to sstep apart.
    looks.push_back(look("viz-body-scan-beam", "Body Scan Beam", sourceOver,
        specs({{"beamY", "Beam Y", {0, 1}, "%.2f", 0.5},
               {"width", "Beam Width", {0.005, 0.25}, "%.3f", 0.055},
               {"speed", "Speed", {-4, 4}, "%.2f", 0.8},
               {"inside", "Inside", {0, 2}, "%.2f", 0.75},
               {"rim", "Rim", {0, 4}, "%.2f", 1.4},
               {"flash", "Flash", {0, 2}, "%.2f", 0.65}}),
        "bodyScanBeam", bodyScanBeam));
    // Values of invert above 0.5 swap person and background.
    looks.push_back(look("viz-person-void-cutout", "Person Void Cutout", sourceOver,
        specs({{"void", "Void", {0, 1}, "%.2f", 0.86},
               {"rim", "Rim", {0, 4}, "%.2f", 1.75},
               {"bg", "Background", {0, 2}, "%.2f", 0.55},
               {"tear", "Tear", {0, 140}, "%.2f", 36},
               {"grain", "Grain", {0, 1}, "%.2f", 0.24},
               {"invert", "Invert", {0, 1}, "%.0f", 0}}),
        "personVoidCutout", personVoidCutout));
    // decay widens the rings, from 0.12 to 0.20 of a spacing, and fades nothing over time.
    looks.push_back(look("viz-contour-shockwave", "Contour Shockwave", screen,
        specs({{"rings", "Rings", {4, 80}, "%.0f", 28},
               {"speed", "Speed", {-4, 4}, "%.2f", 1.1},
               {"rim", "Rim", {0, 4}, "%.2f", 1.2},
               {"warp", "Warp", {0, 1}, "%.2f", 0.4},
               {"brightness", "Brightness", {0, 4}, "%.2f", 1.35},
               {"decay", "Decay", {0, 1}, "%.2f", 0.55}}),
        "contourShockwave", contourShockwave));
    // bands is a row's height in pixels, so a larger value gives fewer rows.
    looks.push_back(look("viz-mask-pixel-sort", "Mask Pixel Sort", sourceOver,
        specs({{"sort", "Sort", {0, 180}, "%.2f", 72},
               {"bands", "Bands", {4, 80}, "%.0f", 18},
               {"threshold", "Threshold", {0, 1}, "%.2f", 0.35},
               {"rim", "Rim", {0, 3}, "%.2f", 0.75},
               {"white", "White", {0, 2}, "%.2f", 0.65},
               {"direction", "Direction", {-1, 1}, "%.0f", 1}}),
        "maskPixelSort", maskPixelSort));
    // At inside 0 the ribbons show on the rim and, while the beat lasts, across the whole frame.
    looks.push_back(look("viz-silhouette-ribbon-field", "Silhouette Ribbon Field", screen,
        specs({{"count", "Count", {4, 80}, "%.0f", 28},
               {"flow", "Flow", {-4, 4}, "%.2f", 0.9},
               {"bend", "Bend", {0, 2}, "%.2f", 0.75},
               {"rim", "Rim", {0, 3}, "%.2f", 1},
               {"glow", "Glow", {0, 3}, "%.2f", 1.2},
               {"inside", "Inside", {0, 1}, "%.2f", 0.35}}),
        "silhouetteRibbonField", silhouetteRibbonField));
    // noise is the gate's threshold, so raising it leaves more of the background standing.
    looks.push_back(look("viz-background-evaporate", "Background Evaporate", sourceOver,
        specs({{"evaporate", "Evaporate", {0, 1}, "%.2f", 0.72},
               {"noise", "Noise", {0, 1}, "%.2f", 0.48},
               {"person", "Person", {0, 2}, "%.2f", 0.85},
               {"rim", "Rim", {0, 3}, "%.2f", 1.1},
               {"drift", "Drift", {-4, 4}, "%.2f", 0.75},
               {"white", "White", {0, 1}, "%.2f", 0.38}}),
        "backgroundEvaporate", backgroundEvaporate));
    // faceBand is measured from the bottom, as y points up.
    looks.push_back(look("viz-white-mask-possession", "White Mask Possession", sourceOver,
        specs({{"faceBand", "Face Band", {0, 1}, "%.2f", 0.58},
               {"eyes", "Eyes", {0, 2}, "%.2f", 0.9},
               {"wash", "Wash", {0, 1}, "%.2f", 0.62},
               {"rim", "Rim", {0, 3}, "%.2f", 0.85},
               {"red", "Red", {0, 1}, "%.2f", 0.22},
               {"soft", "Soft", {0, 1}, "%.2f", 0.55}}),
        "whiteMaskPossession", whiteMaskPossession));
    looks.push_back(look("viz-shadow-multiply-stage", "Shadow Multiply Stage", multiply,
        specs({{"personDark", "Person Dark", {0, 1}, "%.2f", 0.55},
               {"bgDark", "BG Dark", {0, 1}, "%.2f", 0.82},
               {"rim", "Rim", {0, 2}, "%.2f", 0.65},
               {"strobe", "Strobe", {0, 1}, "%.2f", 0.35},
               {"grain", "Grain", {0, 1}, "%.2f", 0.18},
               {"cool", "Cool", {0, 1}, "%.2f", 0.25}}),
        "shadowMultiplyStage", shadowMultiplyStage));
    // clang-format on
    std::vector<std::shared_ptr<Visualizer>> made;
    for (Look& l : looks) {
        // The descriptions are moved out, source text included, so looks must not be read after
        // this loop.
        made.push_back(std::make_shared<SilhouetteKernelVisualizer>(std::move(l)));
    }
    return made;
}

}  // namespace lumetra
