/*
 * Recomputes ten shader looks on the CPU, one coordinate at a time, so that a rendered layer can
 * be compared with them. A caller passes an identifier, two pictures and the frame's inputs to
 * formula, which finds the look in a table and returns a closure; for each coordinate the closure
 * builds a Call and hands it to the look. Call wraps the picture and mask reads, so the looks work
 * in output pixels and leave the scale to it. Looks unpack their six values by position, so each
 * binding must list them in the order the inputs were filled. Variation comes from H and fbm,
 * which take no seed beyond their argument, so equal inputs repeat exactly.
 */
#include "Visualizers/SilhouetteShowPackReference.h"

#include "Visualizers/ComputeHashPrelude.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace lumetra::testing::SilhouetteShowPackReference {

using namespace glsl;

namespace {

vec4 opaqueGrey(float s) {
    float v = sat(s);
    return {v, v, v, 1};
}
// Coverage equals the grey value, so black leaves the layer transparent; opaqueGrey covers
// whatever the value.
vec4 screenGrey(float s) {
    float v = sat(s);
    return {v, v, v, v};
}
vec4 opaque(vec3 c) {
    return {c.x, c.y, c.z, 1};
}

// Lives for one evaluation: the pictures and values are references, and the brace list in formula
// fills the fields in this order, so a field added or moved here must move there too.
struct Call {
    const KernelPicture& picture;
    const KernelPicture& mask;
    const std::array<float, 6>& v;
    float W, Ht, t, b;
    std::array<float, 3> bands;
    float scale;

    // Positions are output pixels; at scale 60, x = 120 reads the picture at 2.
    vec3 S(vec2 x) const { return picture.sample(x / scale).rgb(); }
    float L(vec2 x) const { return luma(S(x)); }
    float M(vec2 x) const { return mask.sample(x / scale).x; }
    // Central differences on both axes, one output pixel each way. The factor 4 saturates early: a
    // difference of 0.25 across those two pixels already gives 1.
    float E(vec2 x) const {
        float dx = std::fabs(M(x + vec2{1, 0}) - M(x - vec2{1, 0}));
        float dy = std::fabs(M(x + vec2{0, 1}) - M(x - vec2{0, 1}));
        return std::fmin(1.0f, (dx + dy) * 4);
    }
    vec2 uv(vec2 c) const { return c / vec2{W, Ht}; }
};

using Look = vec4 (*)(const Call&, vec2);

// Adds one layer of bulbs to light and alpha, so the caller must start both at zero. The number v
// varies density, warp, size and the hash offsets together, which makes two calls give unrelated
// patterns.
void bulbLayer(const Call& k, vec2 c, float cell, float v, float t, vec3& light, float& alpha) {
    auto [grid, bulbSize, bloom, organic, flicker, rimLight] = k.v;
    auto [low, mid, high] = k.bands;
    vec2 drift = vec2{std::sin(t * (0.07f + 0.03f * v)), std::cos(t * (0.05f + 0.02f * v))} *
                 (cell * organic * (0.18f + 0.08f * v));
    vec2 w = c + drift;
    w.x += (fbm(c * (0.004f + 0.002f * v) + 17 * v) - 0.5f) * cell * organic * (1.8f + v);
    w.y +=
        (fbm(c.yx() * (0.005f + 0.002f * v) - 23 * v) - 0.5f) * cell * organic * (1.2f + 0.4f * v);
    // The cell is found after the warp, so the neighbours searched below surround the warped
    // position, the one d is measured from.
    vec2 home = floor(w / cell);
    // A higher threshold means fewer bulbs. At organic 0.86, v = 0.72 gives 0.687 + 0.034 = 0.72
    // and v = 0.22 gives 0.84, so the second layer is sparser.
    float threshold = mix(0.86f, 0.62f, v) + 0.04f * organic;
    float dim = mix(0.82f, 0.38f, v);
    // Two cells each way are needed because a centre can leave its own cell: at organic 1 and v =
    // 0.72 the jitter of 0.67 plus the sine of 0.42 moves it up to 1.09 cells in x.
    for (int oy = -2; oy <= 2; ++oy) {
        for (int ox = -2; ox <= 2; ++ox) {
            vec2 id = home + vec2{float(ox), float(oy)};
            float exists = H(id + 101.7f * v) >= threshold ? 1.0f : 0.0f;
            vec2 centre =
                (id + 0.5f +
                 (vec2{H(id + 13 * v), H(id + 29 * v)} - 0.5f) * (organic * (0.95f + 0.55f * v))) *
                cell;
            centre.x += std::sin(0.73f * id.y + 0.19f * id.x + 2.1f * v) * cell * organic * 0.42f;
            centre.y += std::sin(0.51f * id.x - 1.7f * v) * cell * organic * 0.22f;
            float radius =
                cell * bulbSize * mix(0.22f, 0.64f, H(id + 41 * v)) * mix(0.76f, 1.22f, 1 - v);
            vec2 d = (w - centre) /
                     vec2{mix(0.62f, 1.72f, H(id + 52 * v)), mix(0.68f, 1.20f, H(id + 61 * v))};
            // Signed distance to a box with half sides 0.88 and 0.60 of the radius: negative
            // inside, zero on the edge, positive outside.
            vec2 q = abs(d) - vec2{0.88f * radius, 0.60f * radius};
            float sd = length(vec2{std::fmax(q.x, 0.0f), std::fmax(q.y, 0.0f)}) +
                       std::fmin(std::fmax(q.x, q.y), 0.0f);
            // The edges run from high to low, so core is 1 deep inside the box and falls to 0
            // outside it.
            float core = sstep(radius * (0.20f + 0.20f * organic), -0.16f * radius, sd);
            float g = length(d) / std::fmax(radius, 0.001f);
            float softGlow = std::exp(-g * g * mix(0.9f, 2.1f, organic)) * bloom;
            float haze = std::exp(-std::fabs(d.y) / std::fmax(0.62f * radius, 0.001f)) *
                         std::exp(-std::fabs(d.x) / std::fmax(radius * (5 + 2 * v), 0.001f)) *
                         bloom * 0.10f;
            float rate = mix(0.45f, 7.5f, H(id + 73 * v));
            float phase = 6.2831853f * H(id + 83 * v);
            float slowRate = mix(0.08f, 0.55f, H(id + 89 * v));
            float slow = 0.78f + 0.22f * std::sin(t * slowRate + 0.37f * phase);
            float fast = 0.84f + (0.16f + 0.22f * high) * std::sin(t * rate + phase);
            // The floor holds the random factor still between steps, so this part of the flicker
            // jumps while slow and fast glide.
            float randomStep = 0.82f + 0.28f * H(id + std::floor(0.7f * t * rate));
            float flick = mix(1, slow * fast * randomStep, flicker);
            float lift = 1 + (0.05f * k.b + 0.32f * low) * H(id + 97 * v);
            float power = exists * flick * lift * mix(0.16f, 1.10f, H(id + 103 * v));
            float warm = H(id + 109 * v);
            vec3 amber{1, mix(0.48f, 0.74f, warm), mix(0.06f, 0.24f, warm)};
            vec3 bulb =
                mix(amber, vec3{1, 0.92f, 0.72f}, sat(0.72f * core + 0.18f * v + 0.28f * mid));
            // Light adds up where bulbs overlap, whereas alpha keeps the strongest bulb and so
            // stays within 1.
            light = light + bulb * ((1.55f * core + 0.30f * softGlow + haze) * power * dim);
            alpha = std::fmax(alpha,
                              sat((0.72f * core + 0.14f * softGlow + 0.22f * haze) * power * dim));
        }
    }
}

vec4 faintBacklightWall(const Call& k, vec2 c) {
    auto [grid, bulbSize, bloom, organic, flicker, rimLight] = k.v;
    vec2 uv = k.uv(c);
    // At least 22 pixels: a 36-pixel height gives 1.98 and takes the floor, while 2160 gives
    // 118.8. This sets how far the look reads from its own pixel.
    float pad = std::fmax(22.0f, 0.055f * std::fmin(k.W, k.Ht));
    float dg = 0.7f * pad;
    float occ = k.M(c);
    for (vec2 d : {vec2{pad, 0}, vec2{-pad, 0}, vec2{0, pad}, vec2{0, -pad}, vec2{dg, dg},
                   vec2{-dg, -dg}, vec2{dg, -dg}, vec2{-dg, dg}}) {
        // The maximum of nine reads widens the mask by about pad, so the wall already fades before
        // the person's outline.
        occ = std::fmax(occ, k.M(c + d));
    }
    occ = sat(occ);
    float person = sstep(0.10f, 0.74f, occ);
    float gate = 1 - sstep(0.04f, 0.70f, occ);
    float rim = k.E(c) * rimLight * (0.65f + 0.16f * bloom);
    float cell = std::fmin(k.W, k.Ht) / std::fmax(4.0f, grid);
    float smoke = fbm(c * 0.005f + vec2{0.014f * k.t, -0.009f * k.t});
    float dirt = fbm(c * 0.028f + 31);
    vec3 light{};
    float alpha = 0;
    bulbLayer(k, c, 1.70f * cell, 0.72f, k.t, light, alpha);
    // The shifted time keeps the smaller bulbs from drifting and flickering in step with the
    // larger ones.
    bulbLayer(k, c, 1.08f * cell, 0.22f, k.t + 17, light, alpha);
    float vignette = sstep(0, 0.10f, uv.x) * sstep(0, 0.10f, 1 - uv.x) * sstep(0, 0.08f, uv.y) *
                     sstep(0, 0.08f, 1 - uv.y);
    vec3 base = vec3{0.020f, 0.016f, 0.012f} * (0.55f + 0.85f * smoke) +
                vec3{0.12f, 0.08f, 0.025f} * (0.18f * smoke);
    // New grain per whole pixel, 24 times per unit of time, at most 0.0175 either way.
    float grain = (H(floor(c) + std::floor(24 * k.t)) - 0.5f) * 0.035f;
    vec3 scene = sat(base + light * (0.34f + 0.20f * vignette) + (grain + 0.018f * dirt));
    vec3 cam = k.S(c);
    float cl = luma(cam);
    vec3 background = mix(cam * (0.20f + 0.16f * cl), scene, 0.42f + 0.22f * alpha);
    vec3 foreground = cam * (0.34f + 0.14f * cl) + vec3{1.0f, 0.74f, 0.30f} * rim;
    vec3 colour = mix(background, foreground, person);
    return {colour.x, colour.y, colour.z,
            sat(gate * (0.32f + 0.24f * alpha) + 0.96f * person + 0.26f * rim)};
}

vec4 silhouetteCorona(const Call& k, vec2 c) {
    auto [radius, rimGain, core, glow, sparks, cool] = k.v;
    float m = k.M(c);
    float near = 0;
    for (int i = 1; i <= 6; ++i) {
        float r = radius * float(i) / 6;
        // Four directions at six radii make the 24 reads that the division below averages; radius
        // 26 samples from 4.33 out to 26.
        near +=
            k.M(c + vec2{r, 0}) + k.M(c - vec2{r, 0}) + k.M(c + vec2{0, r}) + k.M(c - vec2{0, r});
    }
    near /= 24;
    // On an even stretch of mask the average equals m and the edge is 0, so the rim appears only
    // near a change in the mask.
    float rim = sat((std::fabs(near - m) + k.E(c)) * rimGain);
    float flecks =
        step(0.88f - 0.28f * sparks, H({std::floor(c.y / 3), std::floor(24 * k.t)})) * rim;
    float s = rim * glow + m * core + flecks * (0.4f + k.b);
    vec3 colour = sat(mix(splat(s), vec3{0.65f * s, 0.86f * s, s}, cool));
    return {colour.x, colour.y, colour.z, sat(s)};
}

vec4 bodyScanBeam(const Call& k, vec2 c) {
    auto [beamY, width, speed, inside, rimGain, flash] = k.v;
    // fract brings the beam back in at the opposite side for either sign of speed: 0.5 + 0.12 ×
    // 1.37 × 0.8 gives 0.63.
    float y = fract(beamY + 0.12f * k.t * speed);
    float beam = sstep(width, 0, std::fabs(k.uv(c).y - y));
    float m = k.M(c);
    float s = m * inside * k.L(c) + k.E(c) * rimGain + beam * (0.25f + m + k.b * flash);
    return opaque(sat(vec3{0.78f * s, 0.92f * s, s}));
}

vec4 personVoidCutout(const Call& k, vec2 c) {
    auto [voidAmount, rimGain, bg, tear, grain, invert] = k.v;
    // The tear is scaled by the beat, so rows stay in place when the beat is 0. Rows of five
    // pixels share one shift.
    float dx = (H({std::floor(c.y / 5), std::floor(15 * k.t)}) - 0.5f) * tear * k.b;
    vec2 q = c + vec2{dx, 0};
    float m = k.M(q);
    if (invert > 0.5f) {
        m = 1 - m;
    }
    float l = k.L(q);
    float noise = (H(floor(c) + std::floor(50 * k.t)) - 0.5f) * grain;
    return opaqueGrey(mix(l * bg, l * (1 - voidAmount), m) + k.E(q) * rimGain + noise);
}

vec4 contourShockwave(const Call& k, vec2 c) {
    auto [rings, speed, rimGain, warp, brightness, decay] = k.v;
    vec2 p = (c - vec2{0.5f * k.W, 0.52f * k.Ht}) / std::fmin(k.W, k.Ht);
    float r = length(p);
    float wave = 1 - sstep(0.02f, 0.12f + 0.08f * decay,
                           std::fabs(fract(r * rings - k.t * speed - 0.3f * k.b) - 0.5f));
    // The small offset keeps normalize from dividing by zero at the exact centre. The push is at
    // most 42 × warp pixels, 16.8 at warp 0.4.
    vec2 q = c + normalize(p + 0.0001f) * (wave * warp * 42);
    float rim = k.E(q) * rimGain;
    return screenGrey((wave * (0.15f + rim + 0.35f * k.M(q)) + rim) * brightness);
}

vec4 maskPixelSort(const Call& k, vec2 c) {
    auto [sort, bands, threshold, rimGain, white, direction] = k.v;
    float row = std::floor(c.y / std::fmax(2.0f, bands));
    float edge = k.E(c);
    float gate = step(threshold, k.M(c) + edge);
    // The longest reach is sort × 2.3 at a full beat and hash, about 166 pixels for sort 72; the
    // sign of direction picks the side.
    float dx = direction * sort * gate * (0.3f + k.b + H({row, std::floor(10 * k.t)}));
    float l = k.L(c + vec2{dx, 0});
    return opaqueGrey(l * (1 - 0.45f * gate) + gate * sstep(0.45f, 1, l) * white + edge * rimGain);
}

vec4 silhouetteRibbonField(const Call& k, vec2 c) {
    auto [count, flow, bend, rimGain, glow, inside] = k.v;
    float m = k.M(c);
    // A solid mask adds two whole periods, which fract removes, so the ribbons bend only across
    // the mask's soft edge.
    float phase = k.uv(c).y * count + std::sin(0.012f * c.x + k.t * flow) * bend + 2 * m;
    // The power makes the lines thin: a phase of 0.5 gives 1, but 0.6 gives 0.8 to the 18th, about
    // 0.02.
    float ribbon = std::pow(1 - 2 * std::fabs(fract(phase) - 0.5f), 18.0f);
    float rim = k.E(c) * rimGain;
    return screenGrey(ribbon * (rim + m * inside + 0.25f * k.b) * glow + rim);
}

vec4 backgroundEvaporate(const Call& k, vec2 c) {
    auto [evaporate, noise, person, rimGain, drift, white] = k.v;
    float n = fbm(c * 0.018f + vec2{k.t * drift, -0.4f * k.t * drift});
    float m = k.M(c);
    // The factor (1 - m) keeps a solidly masked person from evaporating.
    float gate = sstep(noise, 1, n + 0.12f * k.b) * (1 - m);
    float l = k.L(c + vec2{(n - 0.5f) * 32 * evaporate, 0});
    return opaqueGrey(l * (m * person + (1 - m) * (1 - evaporate * gate)) + k.E(c) * rimGain +
                      gate * white);
}

vec4 whiteMaskPossession(const Call& k, vec2 c) {
    auto [faceBand, eyes, wash, rimGain, red, soft] = k.v;
    vec2 uv = k.uv(c);
    float m = k.M(c), l = k.L(c);
    // Two ramps meet at faceBand, so the band peaks there; 0.58 spans 0.40 to 0.80 of the height.
    float head =
        m * sstep(faceBand - 0.18f, faceBand, uv.y) * sstep(faceBand + 0.22f, faceBand, uv.y);
    float e = (uv.y - faceBand) * 26;
    float eyeLine = std::exp(-e * e) * sstep(0.24f, 0.48f, uv.x) * sstep(0.76f, 0.52f, uv.x);
    float s = mix(l, 1, wash * m) + k.E(c) * rimGain + eyeLine * eyes * head * (0.6f + k.b);
    s = mix(s, sstep(0.2f, 1, s), 1 - soft);
    return opaque(sat(mix(splat(s), vec3{s, 0.75f * s, 0.78f * s}, red)));
}

vec4 shadowMultiplyStage(const Call& k, vec2 c) {
    auto [personDark, bgDark, rimGain, strobe, grain, cool] = k.v;
    float m = k.M(c), l = k.L(c);
    float shade = mix(1 - bgDark, 1 - personDark, m) + k.E(c) * rimGain + k.b * strobe +
                  (H(floor(c) + std::floor(30 * k.t)) - 0.5f) * grain;
    float s = sat(l * shade);
    return opaque(mix(splat(s), vec3{0.75f * s, 0.86f * s, s}, cool));
}

}  // namespace

float H(vec2 p) {
    return ComputeHashPrelude::hash21(p.x, p.y);
}

// Four octaves of smoothed lattice noise. The amplitudes add up to 0.9375, so the sum stays below
// 1 for hashes up to 1.
float fbm(vec2 p) {
    auto noise = [](vec2 q) {
        vec2 i = floor(q), f = fract(q);
        vec2 u = f * f * (vec2{3, 3} - 2.0f * f);
        return mix(mix(H(i), H(i + vec2{1, 0}), u.x),
                   mix(H(i + vec2{0, 1}), H(i + vec2{1, 1}), u.x), u.y);
    };
    float value = 0, amplitude = 0.5f;
    for (int octave = 0; octave < 4; ++octave) {
        value += amplitude * noise(p);
        p = p * 2.03f + 19.7f;
        amplitude *= 0.5f;
    }
    return value;
}

// The returned closure copies the inputs but keeps only pointers to the picture and the mask, so
// both must outlive it.
KernelFormula formula(std::string_view id, const KernelPicture& picture, const KernelPicture& mask,
                      const Inputs& in, float scale) {
    // The transparent comparator lets find take the string_view without building a string.
    static const std::map<std::string, Look, std::less<>> looks = {
        {"viz-faint-backlight-wall", faintBacklightWall},
        {"viz-silhouette-corona", silhouetteCorona},
        {"viz-body-scan-beam", bodyScanBeam},
        {"viz-person-void-cutout", personVoidCutout},
        {"viz-contour-shockwave", contourShockwave},
        {"viz-mask-pixel-sort", maskPixelSort},
        {"viz-silhouette-ribbon-field", silhouetteRibbonField},
        {"viz-background-evaporate", backgroundEvaporate},
        {"viz-white-mask-possession", whiteMaskPossession},
        {"viz-shadow-multiply-stage", shadowMultiplyStage},
    };
    auto found = looks.find(id);
    if (found == looks.end()) {
        return {};
    }
    Look look = found->second;
    return [look, &picture, &mask, in, scale](vec2 c) {
        const KernelInputs& k = in.kernel;
        return look(
            Call{picture, mask, k.values, k.width, k.height, k.time, k.beat, in.bands, scale}, c);
    };
}

}  // namespace lumetra::testing::SilhouetteShowPackReference
