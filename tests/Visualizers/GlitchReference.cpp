/*
 * Computes six glitch looks on the CPU, one pixel at a time. The caller asks for a look by id and
 * gets a closure; for each coordinate it bundles the picture and inputs into a Call and runs the
 * look on it. The looks sample the picture's luma, often at a displaced position, and shape it
 * into an opaque colour. No state is kept between pixels or frames: movement comes from the time
 * input and a hash, so equal inputs give equal results.
 */
#include "Visualizers/GlitchReference.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace lumetra::testing::GlitchReference {

using namespace glsl;

namespace {

vec4 grey(float v) {
    float g = sat(v);
    return {g, g, g, 1};
}

// Holds references, so it is built for a single evaluation. The meaning of the six values in v
// depends on the look, which names them by position when it unpacks them.
struct Call {
    const KernelPicture& picture;
    const std::array<float, 6>& v;
    float W, Ht, t, b;

    vec3 S(vec2 x) const { return picture.sample(x).rgb(); }
    float L(vec2 x) const { return luma(S(x)); }
    // Sums the horizontal and vertical luma differences between neighbours two pixels apart,
    // capped at 1. A difference of 0.1 in one direction with gain 4 gives 0.4.
    float edge(vec2 x, float gain) const {
        float dx = std::fabs(L(x + vec2{1, 0}) - L(x - vec2{1, 0}));
        float dy = std::fabs(L(x + vec2{0, 1}) - L(x - vec2{0, 1}));
        return std::fmin(1.0f, (dx + dy) * gain);
    }
};

using Look = vec4 (*)(const Call&, vec2);

vec4 blackoutStrobeGate(const Call& k, vec2 c) {
    auto [gate, flash, edgeAmount, crush, scanlines, jitter] = k.v;
    float burst = sstep(gate, 1, k.b);
    // Strips of five rows shift together, 18 times a second, scaled by the burst; single rows also
    // shake at 60 steps a second without one. With jitter 20 and a full burst that is up to 10
    // pixels plus up to 0.8 either way.
    float tear = (H(std::floor(c.y / 5), std::floor(k.t * 18)) - 0.5f) * jitter * burst +
                 (H(std::floor(c.y), std::floor(k.t * 60)) - 0.5f) * jitter * 0.08f;
    vec2 q = c + vec2{tear, 0};
    float y = sstep(crush, 1, k.L(q));
    float edge = k.edge(q, 4);
    float scan = 1 - scanlines * (0.35f + 0.65f * step(0.5f, fract(c.y * 0.5f + k.t * 18)));
    float signal = std::fmax(y, edge * edgeAmount) * mix(0.08f, 1 + flash, burst) * scan;
    float x = c.x / k.W;
    float v = sstep(0, 0.22f, x) * sstep(0, 0.22f, 1 - x);
    return grey(signal * mix(0.35f, 1, v));
}

vec4 frameCollapse(const Call& k, vec2 c) {
    auto [bands, offset, quantize, whiteClip, smear, flicker] = k.v;
    // Keeps bands at least two pixels high and avoids dividing by zero: height 100 with 80 bands
    // would give 1.25 and becomes 2.
    float bandH = std::fmax(2.0f, k.Ht / std::fmax(1.0f, bands));
    float band = std::floor(c.y / bandH);
    float tick = std::floor(k.t * mix(7, 22, k.b));
    // The beat lowers the threshold from 0.58 to 0.23, so roughly 77% of bands jump at full beat
    // instead of 42%.
    float gate = H(band, tick) >= 0.58f - 0.35f * k.b ? 1.0f : 0.0f;
    float jump = (H(band * 3.1f, tick + 9) - 0.5f) * offset * gate;
    vec2 moved = c + vec2{jump, 0};
    vec2 centreRow{c.x + jump, (band + 0.5f) * bandH};
    // Quantize 0 samples the pixel's own row; 1 samples the band's centre row, flattening the band
    // vertically.
    vec2 q = moved + (centreRow - moved) * quantize;
    float l = k.L(q);
    float tone = mix(0.22f * l, 1, sstep(whiteClip, 1, l));
    float trail = 0;
    for (int i = 1; i <= 5; ++i) {
        // In a band that is not jumping, gate is 0 and all five taps read the same point.
        float lit = sstep(whiteClip, 1, k.L(q - vec2{float(i) * 14 * smear * gate, 0}));
        trail = std::fmax(trail, lit * (1 - float(i) / 6));
    }
    tone += trail * smear;
    float gap = step(0.12f, fract(c.y / bandH));
    float blink = mix(1, 0.55f + 0.45f * H(band, tick + 31), flicker);
    return grey(tone * gap * blink);
}

vec4 scanlineTunnel(const Call& k, vec2 c) {
    auto [density, bend, speed, contrast, glow, vignette] = k.v;
    vec2 p = c / vec2{k.W, k.Ht} * 2.0f - 1.0f;
    float r = length(p);
    float a = std::atan2(p.y, p.x);
    float wobble = std::sin(a * 10 + k.t * speed * 4) * bend * 0.08f;
    float wave = std::sin((p.y + r * bend + wobble - k.t * speed * 0.25f) * density);
    float l = k.L(c + vec2{std::sin(c.y * 0.018f + k.t * 4) * bend * 18, 0});
    // Bright picture areas and the beat widen the lines: with both at 1 the lower edge drops from
    // 0.86 to 0.40.
    float line = sstep(0.86f - 0.34f * l - 0.12f * k.b, 1, wave);
    float core = std::pow(clamp(l * contrast, 0, 1), 1.4f);
    float v = sstep(1.25f, vignette, r);
    return grey((line * (0.25f + core) + core * glow * 0.35f) * v + k.b * line * glow * 0.35f);
}

vec4 nuclearBloom(const Call& k, vec2 c) {
    auto [threshold, exposure, streaks, radius, pulse, grain] = k.v;
    auto hot = [&](vec2 x, float t) { return sstep(t, 1, k.L(x)); };
    float core = hot(c, threshold);
    float streak = 0;
    for (int i = -6; i <= 6; ++i) {
        vec2 x = c + vec2{float(i) * radius * (0.22f + 0.18f * k.b), 0};
        streak += hot(x, threshold - 0.12f * k.b) * (1 - std::fabs(float(i)) / 7);
    }
    // The 13 tap weights, 1 at the centre down to 1/7 at the ends, add up to 7, so this keeps the
    // streak within 0..1.
    streak /= 7;
    float d = std::fabs(c.x / k.W - 0.5f) * 2.2f;
    float centre = std::exp(-d * d) * 0.28f;
    float signal = (core * exposure + streak * streaks + centre * k.b) * (1 + k.b * pulse);
    float scan = 0.82f + 0.18f * step(0.5f, fract(c.y * 0.5f + k.t * 28));
    float frame = std::floor(k.t * 48);
    float n = (H(std::floor(c.x) + frame, std::floor(c.y) + frame) - 0.5f) * grain;
    return grey(signal * scan + n);
}

vec4 chromePetalRift(const Call& k, vec2 c) {
    auto [petals, fold, edgeLight, darkness, ripple, zoom] = k.v;
    vec2 centre = vec2{k.W, k.Ht} * 0.5f;
    float m = std::fmin(k.W, k.Ht);
    vec2 p = (c - centre) / m * zoom * (1 + 0.16f * k.b);
    float r = length(p);
    float a = std::atan2(p.y, p.x);
    float sector = 6.2831853f / std::fmax(1.0f, petals);
    // Folds the angle within each petal: 0 in the middle of a sector, 1 at its borders. The petal
    // value below therefore peaks mid-sector.
    float folded = std::fabs(fract((a + k.t * 0.08f) / sector) - 0.5f) * 2;
    float petal = std::pow(1 - folded, 1.8f);
    float wave = std::sin(r * 30 - k.t * 2.4f + petal * 3) * ripple;
    float radial = r + wave * 0.025f + petal * fold * 0.16f;
    float angle = a + std::sin(radial * 10 + k.t * 1.2f) * fold * 0.16f;
    // Turns the warped polar position back into pixels. The radius already includes zoom, so a
    // zoom above 1 samples farther from the centre.
    vec2 q = centre + direction(angle) * radial * m;
    float l = k.L(q);
    float edge = k.edge(q, 5);
    float rim = sstep(0.18f, 0.95f, petal) * sstep(0.08f, 0.56f, r) * sstep(0.88f, 0.2f, r);
    float chrome = std::fmax(edge * edgeLight, sstep(0.68f, 1, l) * 0.8f) + rim * 0.45f;
    chrome *= 1 - darkness * sstep(0, 0.8f, 1 - edge);
    chrome += k.b * rim * 0.35f;
    vec3 out = vec3{0.72f, 0.82f, 0.82f} * clamp(chrome, 0, 1);
    return {out.x, out.y, out.z, 1};
}

vec4 phantomWhiteMask(const Call& k, vec2 c) {
    auto [exposure, wash, detail, redCyan, eyeGlow, softness] = k.v;
    vec2 uv = c / vec2{k.W, k.Ht};
    vec3 cam = k.S(c);
    float l = luma(cam);
    float edge = k.edge(c, 4);
    float burn = sstep(0.2f, 1, l * exposure + 0.28f * k.b);
    float veil = mix(l, 1, wash);
    vec3 pale{0.98f * veil, veil, 1.03f * veil};
    vec3 tint{redCyan * (1 - l), 0, redCyan * l};
    vec3 colour = mix(cam, pale + tint, wash) + edge * detail;
    colour = mix(colour, splat(1), burn * (0.45f + 0.45f * wash));
    float head = sstep(0.16f, 0.48f, uv.y) * sstep(0.92f, 0.56f, uv.y);
    float e = (uv.y - 0.58f) * 22;
    // A horizontal glow band centred at 0.58 of the height; 1/22 of the height away it has fallen
    // to about 0.37.
    float eyes = std::exp(-e * e) * sstep(0.18f, 0.5f, uv.x) * sstep(0.82f, 0.5f, uv.x);
    colour = colour + vec3{1, 0.92f, 1} * (eyes * eyeGlow * head * (0.4f + k.b));
    colour = sat(colour * (1 - softness * edge * 0.4f));
    return {colour.x, colour.y, colour.z, 1};
}

}  // namespace

// A repeatable hash in 0..1. The large multiplier magnifies tiny differences in the sine, so
// evaluating it in double would give different values.
float H(float x, float y) {
    return fract(std::sin(127.1f * x + 311.7f * y) * 43758.5453f);
}

// The inputs are copied into the closure, but the picture is held by reference and must outlive
// the returned formula. An unknown id yields an empty formula, so test it before calling.
KernelFormula formula(std::string_view id, const KernelPicture& picture, const Inputs& in) {
    static const std::map<std::string, Look, std::less<>> looks = {
        {"viz-blackout-strobe-gate", blackoutStrobeGate},
        {"viz-frame-collapse", frameCollapse},
        {"viz-scanline-tunnel", scanlineTunnel},
        {"viz-nuclear-bloom", nuclearBloom},
        {"viz-chrome-petal-rift", chromePetalRift},
        {"viz-phantom-white-mask", phantomWhiteMask},
    };
    auto found = looks.find(id);
    if (found == looks.end()) {
        return {};
    }
    Look look = found->second;
    return [look, &picture, in](vec2 c) {
        return look(Call{picture, in.values, in.width, in.height, in.time, in.beat}, c);
    };
}

}  // namespace lumetra::testing::GlitchReference
