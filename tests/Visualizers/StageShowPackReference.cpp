/*
 * Computes in plain C++ the colour that a look's kernel should give at a pixel, so that rendered
 * output can be compared with it. formula() finds the look's function by id and returns a callable
 * that holds the inputs; each call of it wraps them in a Call and passes the pixel position on.
 * The look functions read the picture only through Call, whose helpers turn pixels into centred
 * coordinates, samples, brightness and edge strength. Nothing is kept between calls, so a result
 * depends only on the position, the picture and the inputs.
 */
#include "Visualizers/StageShowPackReference.h"

#include "Visualizers/ComputeHashPrelude.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace lumetra::testing::StageShowPackReference {

using namespace glsl;

namespace {

constexpr float twoPi = 6.2831853f;

float h(vec2 p) {
    return ComputeHashPrelude::hash21(p.x, p.y);
}

// Blends the hashes of the four surrounding lattice corners. The weight f²(3 - 2f) is flat at 0
// and 1, so neighbouring cells join without a crease; f = 0.25 gives 0.0625 × 2.5 ≈ 0.156.
float valueNoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (vec2{3, 3} - 2.0f * f);
    float a = h(i), b = h(i + vec2{1, 0}), c = h(i + vec2{0, 1}), d = h(i + vec2{1, 1});
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// Folds the circle into one mirrored wedge: the result runs from sector / 2 down to 0 and back up
// within each sector. With a sector of 1, the angles 0.2 and 0.8 both give 0.3, which is what
// makes the two halves mirror images.
float foldAngle(float angle, float sector) {
    return std::fabs(fract(angle / sector) - 0.5f) * sector;
}

// Alpha carries the brightness, so black parts of such a look are transparent.
vec4 greyLayer(float s) {
    float v = sat(s);
    return {v, v, v, v};
}

// Does not clamp the colour. Looks that need the range 0 to 1 apply sat before they call it.
vec4 opaque(vec3 c) {
    return {c.x, c.y, c.z, 1};
}

// One kernel call: the picture, the six values, W, H, t, b and the notation's helpers.
struct Call {
    // Held by reference, like the values below. A Call is made for one pixel and must not outlive
    // what it refers to.
    const KernelPicture& picture;
    const std::array<float, 6>& v;
    float W, H, t, b;

    float m() const { return std::min(W, H); }
    vec2 centre() const { return vec2{W, H} * 0.5f; }
    // Dividing by the shorter side keeps circles round. On 64 × 36, y runs from -0.5 to 0.5 and x
    // from about -0.89 to 0.89.
    vec2 p(vec2 c) const { return (c - centre()) / m(); }
    vec3 S(vec2 x) const { return picture.sample(x).rgb(); }
    float L(vec2 x) const { return luma(S(x)); }
    // Central differences of brightness over two pixels in x and y. The factor 3 makes the
    // strength reach its cap of 1 once the two differences add up to a third.
    float E(vec2 x) const {
        float dx = std::fabs(L(x + vec2{1, 0}) - L(x - vec2{1, 0}));
        float dy = std::fabs(L(x + vec2{0, 1}) - L(x - vec2{0, 1}));
        return sat((dx + dy) * 3);
    }
};

using Look = vec4 (*)(const Call&, vec2);

vec4 razorBloom(const Call& k, vec2 c) {
    // The six values are bound by position, here and in the looks below. The names must keep the
    // order of the look's parameters; swapping two would still compile and compute something else.
    auto [threshold, rays, length, edge, glow, spin] = k.v;
    vec2 p = k.p(c);
    // The qualifier is needed because the value named length hides the function in this scope.
    float r = glsl::length(p);
    float angle = std::atan2(p.y, p.x) + k.t * spin;
    float blade = std::pow(std::fabs(std::sin(angle * rays + 10 * r - 2 * k.t)), 18.0f);
    vec2 dir = normalize(direction(angle) + 0.001f);
    float hot = 0;
    for (int i = 0; i <= 7; ++i) {
        float step = float(i) / 7 * length * k.m() * (0.55f + 0.25f * k.b);
        hot += sstep(threshold - 0.12f * k.b, 1, k.L(c - dir * step)) * (1 - float(i) / 7);
    }
    // The eight weights 1 - i / 7 add up to 8 - 28 / 7 = 4, so this turns the sum into a weighted
    // mean. The last sample has weight 0.
    hot /= 4;
    // With the edges given from high to low, sstep falls instead of rising: it is 1 up to r = 0.08
    // and 0 from 0.92 on. Other looks fade towards the border the same way.
    return greyLayer((hot * glow + k.E(c) * edge + blade * hot) * sstep(0.92f, 0.08f, r));
}

vec4 vortexScanner(const Call& k, vec2 c) {
    auto [rings, twist, contrast, scan, brightness, cool] = k.v;
    vec2 p = k.p(c);
    float r = length(p);
    // The added angle grows with the radius, which winds the picture into a spiral. A twist of 0.2
    // turns a point at r = 0.5 by 0.5 radians.
    float a = std::atan2(p.y, p.x) + r * twist * 5 + 0.35f * k.t;
    // The way back from polar coordinates to pixels, the inverse of p(). With an unchanged angle
    // it would land on c again.
    float l = k.L(k.centre() + direction(a) * r * k.m());
    float ring = sstep(0.82f - 0.12f * k.b, 1, std::sin(r * rings - 3 * k.t));
    float sweep = sstep(0.02f, 0, std::fabs(fract(3 * r - k.t * (0.3f + scan)) - 0.5f));
    float s = std::pow(sat(l * contrast), 1.45f) + ring * (0.2f + l) + sweep * scan;
    s = s * brightness * sstep(0.9f, 0.04f, r);
    return opaque(mix(splat(s), vec3{0.72f * s, 0.92f * s, s}, cool));
}

vec4 concreteVeil(const Call& k, vec2 c) {
    auto [grit, posterize, crush, bleed, flicker, warmth] = k.v;
    float n = fbm(c * 0.018f + 0.08f * k.t);
    float l = k.L(c + vec2{(n - 0.5f) * bleed * 18, 0});
    // Cuts the brightness into steps. With posterize 4, 0.6 becomes floor(2.4) / 3 ≈ 0.67, and 1
    // becomes 4 / 3, which the sstep after it caps. The lower bound keeps the divisor from
    // reaching 0 at posterize 1.
    l = std::floor(l * posterize) / std::max(1.0f, posterize - 1);
    l = sstep(crush, 1, l + n * grit * 0.22f);
    // The hash changes per band of 9 pixel rows and 12 times per unit of time, so whole bands
    // flicker together.
    l *= 0.85f + flicker * h({std::floor(c.y / 9), std::floor(12 * k.t)}) * 0.35f;
    l += 0.12f * k.b;
    return opaque(mix(vec3{0.88f * l, 0.94f * l, l}, vec3{l, 0.92f * l, 0.82f * l}, warmth));
}

vec4 glassShatter(const Call& k, vec2 c) {
    auto [cells, offset, edge, shine, spin, split] = k.v;
    float size = std::max(2.0f, k.m() / cells);
    // One hash per cell sets the direction, the slope of the crack and the displacement, so a cell
    // moves as one shard.
    float hc = h(floor(c / size));
    vec2 dir = direction(twoPi * hc + k.t * spin);
    vec2 local = fract(c / size) - 0.5f;
    float crack = sstep(0.055f, 0, std::fabs(local.x + local.y * (hc - 0.5f) * 3));
    vec2 q = c + dir * offset * (hc - 0.5f) * (0.4f + 0.8f * k.b);
    float l = std::max(k.L(q + dir * split * 8), k.L(q - dir * split * 8));
    return greyLayer(sstep(0.5f, 1, l) * shine + crack * edge + k.E(q) * 0.55f);
}

vec4 magneticContour(const Call& k, vec2 c) {
    auto [density, warp, edge, brightness, invert, pulse] = k.v;
    float l = k.L(c + vec2{std::sin(0.02f * c.y + k.t) * warp * 22, 0});
    if (invert > 0.5f) {
        l = 1 - l;
    }
    // Lines lie where l × density is halfway between whole numbers: a density of 8 puts them at
    // 0.0625, 0.1875 and so on. The beat widens their soft edge.
    float contour =
        1 - sstep(0.015f, 0.08f + 0.04f * k.b * pulse, std::fabs(fract(l * density) - 0.5f));
    float scan = 0.8f + 0.2f * std::sin(0.35f * c.y + 9 * k.t);
    return opaque(splat((contour * (0.25f + l) + k.E(c) * edge) * brightness * scan));
}

vec4 pulseTunnel(const Call& k, vec2 c) {
    auto [depth, rings, speed, camera, glow, pinch] = k.v;
    vec2 p = k.p(c);
    float r = length(p);
    // The reciprocal of the radius crowds the rings towards the centre, where pull is 1 / 0.18 ≈
    // 5.6. The floor of 0.12 matters only when r × pinch falls below -0.06.
    float pull = 1 / std::max(0.12f, r * pinch + 0.18f);
    vec2 q = k.centre() + p * k.m() * (0.45f + depth * 0.18f * std::sin(pull + k.t));
    float ring = sstep(0.74f, 1, std::sin(pull * rings * 0.06f - k.t * speed * 4 + 1.5f * k.b));
    return greyLayer(ring * glow * sstep(0.95f, 0.05f, r) + k.L(q) * camera * 0.55f);
}

vec4 acidEtch(const Call& k, vec2 c) {
    auto [threshold, etch, noise, green, bleed, pulse] = k.v;
    float n = fbm(c * 0.025f + 0.16f * k.t);
    // Swapping the coordinates and changing the scale gives y a noise of its own, so the shift
    // does not run along one diagonal.
    vec2 q = c + vec2{n - 0.5f, fbm(c.yx() * 0.02f) - 0.5f} * bleed * 28;
    float cut = sstep(threshold - 0.12f * k.b * pulse + (n - 0.5f) * noise, 1, k.L(q));
    float s = sat(0.7f * cut + k.E(q) * etch);
    return opaque(mix(splat(s), vec3{0.65f * s, s, 0.74f * s}, green));
}

vec4 redAlertRaster(const Call& k, vec2 c) {
    auto [red, stripe, tear, white, crush, speed] = k.v;
    float row = std::floor(c.y / std::max(2.0f, stripe));
    // Each row gets one shift for as long as the floored time stays the same. With tear 20 and a
    // full beat it lies within ±13 pixels.
    float shift = (h({row, std::floor(8 * k.t * speed)}) - 0.5f) * tear * (0.3f + k.b);
    float l = sstep(crush, 1, k.L(c + vec2{shift, 0}));
    // Diagonal bars with hard edges: x + y repeats after 1 / 0.035 ≈ 28.6 pixels, and half of that
    // is lit.
    float bars = fract(0.035f * (c.x + c.y) - k.t * speed) >= 0.5f ? 1 : 0;
    float alarm = sstep(0.35f, 1, 0.5f * std::sin(5 * k.t * speed + row) + 0.5f);
    float s = l * (0.45f + 0.35f * bars) + k.E(c) * white + 0.35f * k.b * alarm;
    return opaque(sat(mix(splat(s), vec3{s, 0.08f * s, 0.06f * s}, red)));
}

vec4 coldPlasmaVeins(const Call& k, vec2 c) {
    auto [scale, flow, edge, plasma, blue, threshold] = k.v;
    float n = fbm(c * scale + vec2{k.t * flow, -0.4f * k.t * flow});
    // Draws a vein where the noise passes 0.52 and lets it fade out at a distance of 0.22.
    float veins = 1 - sstep(0.04f, 0.22f, std::fabs(n - 0.52f));
    float s = (veins * sstep(threshold - 0.1f * k.b, 1, k.L(c)) * plasma + k.E(c) * edge) *
              (0.75f + 0.5f * k.b);
    vec3 colour = sat(mix(splat(s), vec3{0.55f * s, 0.82f * s, s}, blue));
    // Alpha follows s before the tint, so the blue tint changes the colour but not the coverage.
    return {colour.x, colour.y, colour.z, sat(s)};
}

vec4 mirrorCathedral(const Call& k, vec2 c) {
    auto [mirrors, zoom, contrast, edge, dark, rotate] = k.v;
    vec2 p = k.p(c) * zoom;
    float r = length(p);
    float a = foldAngle(std::atan2(p.y, p.x) + k.t * rotate, twoPi / mirrors);
    vec2 q = k.centre() + direction(a) * r * k.m();
    float e = k.E(q);
    float s =
        std::pow(sat(k.L(q) * contrast), 1.3f) + e * edge + 0.18f * k.b * sstep(0.8f, 0.1f, r);
    // Darkens where there is little edge: with e = 0 the brightness is scaled by 1 - dark, with e
    // = 1 it is kept.
    s *= 1 - dark * sstep(0, 0.8f, 1 - e);
    return opaque(splat(s));
}

vec4 pixelFurnace(const Call& k, vec2 c) {
    auto [block, heat, white, jitter, crush, color] = k.v;
    vec2 index = floor(c / block);
    float n = h(index + std::floor(10 * k.t));
    // Starts from the middle of the block, and both offsets depend only on the block and the time,
    // so the whole block shows one sample.
    vec2 q =
        (index + 0.5f) * block + vec2{n - 0.5f, h(index + 8.0f) - 0.5f} * jitter * (0.2f + k.b);
    float l = sstep(crush, 1, k.L(q));
    float hot = sstep(0.55f, 1, l + 0.25f * k.b * heat);
    float s = l * (0.6f + heat) + hot * white;
    vec3 ember{s, s * (0.28f + 0.55f * color), 0.22f * s * color};
    return opaque(sat(mix(splat(s), ember, color)));
}

vec4 crtCollapse(const Call& k, vec2 c) {
    auto [roll, bend, scan, tear, contrast, ghost] = k.v;
    float y = mod(c.y + 80 * k.t * roll, k.H);
    float v = c.y / k.H - 0.5f;
    // The bend grows with the square of the distance from the middle row: 0 there and 0.25 × 0.18
    // × bend × W at the top and bottom. The tear works on bands of 7 rows and vanishes without a
    // beat.
    float shift = v * v * bend * k.W * 0.18f +
                  (h({std::floor(c.y / 7), std::floor(12 * k.t)}) - 0.5f) * tear * k.b;
    float l = k.L({c.x + shift, y});
    float lg = k.L({c.x + shift - 0.25f * tear, y}) * ghost;
    // At pixel centres y = 0.5 and 1.5 the fraction is 0.25 and 0.75, so every second row is
    // darkened.
    float lines = fract(0.5f * c.y) >= 0.5f ? 1 - scan : 1;
    return opaque(splat(std::pow(sat((l + lg) * contrast), 1.25f) * lines));
}

vec4 wireframePressure(const Call& k, vec2 c) {
    auto [grid, warp, thick, edge, glow, drift] = k.v;
    float l = k.L(c);
    vec2 uv = c / vec2{k.W, k.H};
    // Both offsets are computed from the old uv before it is assigned. Updating x first and then y
    // would give another warp.
    uv = uv + vec2{std::sin(18 * uv.y + k.t * drift), std::cos(16 * uv.x - k.t * drift)} * warp *
                  l * 0.035f;
    vec2 g = abs(fract(uv * grid) - 0.5f);
    float px = grid / std::max(k.m(), 1.0f);
    // px is the size of a pixel in grid cells. Widening the edges by it keeps thin lines from
    // breaking up on a small picture, and the lower edge stops at 0. The smaller of the two
    // distances picks the nearer line.
    float line =
        1 - sstep(std::max(thick - 0.5f * px, 0.0f),
                  std::max(2.2f * thick + 0.01f * k.b, thick + 1.5f * px), std::min(g.x, g.y));
    return greyLayer(line * (0.2f + l * glow) + k.E(c) * edge);
}

vec4 haloCrown(const Call& k, vec2 c) {
    auto [height, width, rays, glow, camera, pulse] = k.v;
    vec2 p = (c - vec2{k.W / 2, k.H * height}) / vec2{k.W * std::max(0.05f, width), 0.35f * k.H};
    float r = length(p);
    // Negative sines are cut to 0, so that the even power does not turn them into rays of their
    // own. The power narrows the rest: 0.9 becomes about 0.35.
    float ray = std::pow(std::max(0.0f, std::sin(std::atan2(p.y, p.x) * rays + 0.8f * k.t)), 10.0f);
    float ring =
        1 - sstep(0.02f, 0.16f + 0.08f * k.b * pulse, std::fabs(r - (0.36f + 0.05f * k.b)));
    return greyLayer((ring + ray * sstep(0.22f, 0.9f, r) * sstep(1.1f, 0.2f, r)) * glow *
                     (0.45f + k.L(c) * camera));
}

vec4 stencilRiot(const Call& k, vec2 c) {
    auto [threshold, red, edge, noise, invert, flash] = k.v;
    float n = fbm(c * 0.03f + std::floor(6 * k.t));
    // A plain comparison, so the stencil is 0 or 1 with no soft edge. Pixels whose brightness lies
    // right at the threshold can flip on a tiny difference.
    float cut = k.L(c) >= threshold + (n - 0.5f) * noise - 0.12f * k.b * flash ? 1 : 0;
    if (invert > 0.5f) {
        cut = 1 - cut;
    }
    float s = sat(cut + k.E(c) * edge);
    return opaque(mix(splat(s), vec3{s, 0.12f * s, 0.1f * s}, red));
}

vec4 lightKnifeArray(const Call& k, vec2 c) {
    auto [angle, spacing, sharpness, push, brightness, edge] = k.v;
    vec2 axis = direction(angle);
    vec2 normal{-axis.y, axis.x};
    // A triangle wave, 1 in the middle of each spacing and 0 at its ends. It never goes below 0,
    // so the power is defined for fractional sharpness too.
    float blade = std::pow(1 - 2 * std::fabs(fract(dot(c, normal) / spacing - 0.15f * k.t) - 0.5f),
                           sharpness);
    vec2 q = c + axis * blade * push * (0.25f + k.b);
    return greyLayer(blade * sstep(0.25f, 1, k.L(q)) * brightness + k.E(q) * edge);
}

vec4 smokeXray(const Call& k, vec2 c) {
    auto [invert, blur, blue, detail, wash, flow] = k.v;
    float n = fbm(c * 0.012f + vec2{k.t * flow, 0.4f * k.t * flow});
    vec2 q = c + vec2{n - 0.5f, fbm(c.yx() * 0.011f) - 0.5f} * blur * 45;
    float l = k.L(q);
    // A blend rather than a switch: at invert 0.5 every brightness becomes 0.5.
    float inv = mix(l, 1 - l, invert);
    float s = mix(inv + k.E(q) * detail, 1, wash * sstep(0.35f, 1, inv + 0.2f * k.b));
    return opaque(sat(mix(splat(s), vec3{0.76f * s, 0.88f * s, s}, blue)));
}

vec4 infraredPulseMap(const Call& k, vec2 c) {
    auto [gain, contours, red, blue, edge, pulse] = k.v;
    float l = sat(k.L(c) * gain + 0.15f * k.b * pulse);
    float bands = 1 - sstep(0.02f, 0.12f, std::fabs(fract(l * contours) - 0.5f));
    vec3 cold = vec3{0.05f, 0.18f, 0.8f} * blue;
    // White is added on top of the red from a brightness of 0.72 on, so the hottest parts burn
    // out.
    vec3 hot = vec3{1, 0.2f, 0.05f} * red + splat(sstep(0.72f, 1, l));
    return opaque(sat(mix(cold, hot, sstep(0.15f, 0.95f, l)) + 0.18f * bands + k.E(c) * edge));
}

vec4 voidEmboss(const Call& k, vec2 c) {
    auto [depth, dark, rim, angle, grain, flash] = k.v;
    vec2 gradient{k.L(c + vec2{1, 0}) - k.L(c - vec2{1, 0}),
                  k.L(c + vec2{0, 1}) - k.L(c - vec2{0, 1})};
    // The small offset keeps normalize away from a zero vector where the picture is flat. The
    // direction it yields there does not show, because shade is multiplied by the edge strength,
    // which is 0.
    float shade = dot(normalize(gradient + 0.0001f), direction(angle)) * 0.5f + 0.5f;
    float e = k.E(c);
    float s = (shade * depth * e + k.L(c) * (1 - dark) + e * rim + k.b * flash) * (0.55f + e) +
              (h(floor(c) + std::floor(40 * k.t)) - 0.5f) * grain;
    return opaque(splat(s));
}

vec4 frequencyFence(const Call& k, vec2 c) {
    auto [bars, height, jitter, edge, glow, speed] = k.v;
    float width = k.W / std::max(1.0f, bars);
    float band = std::floor(c.x / width);
    // The brightness is read at the middle column of the band but at the pixel's own row, so a bar
    // can have gaps along its height.
    float amp =
        k.L({(band + 0.5f) * width, c.y}) * height + h({band, std::floor(12 * k.t)}) * jitter * k.b;
    float bar = 1 - c.y / k.H <= amp ? 1 : 0;
    float line = 1 - sstep(0.02f, 0.18f, std::fabs(fract(c.x / width) - 0.5f));
    return greyLayer(bar * line * glow + k.E(c + vec2{8 * std::sin(k.t * speed + band), 0}) * edge);
}

vec4 negativeFlashTrace(const Call& k, vec2 c) {
    auto [flash, invert, trail, offset, contrast, cold] = k.v;
    // Keeps the brightest of the picture and two dimmer copies shifted to opposite sides, so
    // bright shapes leave trails and dark ones do not.
    float s = std::max({k.L(c), 0.65f * k.L(c - vec2{offset * trail, 0}),
                        0.45f * k.L(c + vec2{0.6f * offset * trail, 0})});
    s = std::pow(sat(s * contrast), 1.2f);
    // The amount can pass 1: invert, beat and flash at 1 give 1.3, which takes s = 1 to -0.3. The
    // sat at the end brings such values back into range.
    s = mix(s, 1 - s, invert * (0.3f + k.b * flash)) + 0.55f * k.E(c);
    return opaque(sat(mix(splat(s), vec3{0.78f * s, 0.9f * s, s}, cold)));
}

vec4 prismMirrorDrift(const Call& k, vec2 c) {
    auto [mirrors, zoom, rotate, color, soft, wave] = k.v;
    vec2 p = k.p(c) * zoom;
    float r = length(p);
    float a = foldAngle(std::atan2(p.y, p.x) + k.t * rotate, twoPi / std::max(1.0f, mirrors));
    // Added after the fold, so the wave bends each mirrored wedge alike and the symmetry holds.
    a += std::sin(10 * r + 1.2f * k.t) * wave * 0.18f;
    vec3 S = k.S(k.centre() + direction(a) * r * k.m());
    // A cosine palette from 0 to 1: the three channels run about a third of a turn apart, so the
    // hue travels with radius and time.
    vec3 prism = 0.5f + 0.5f * cos(vec3{0, 2.1f, 4.2f} + (7 * r + 0.8f * k.t));
    vec3 colour = mix(S, S * prism * 1.35f, color);
    return opaque(mix(colour, splat(luma(S)), soft * 0.35f));
}

vec4 echoCarousel(const Call& k, vec2 c) {
    auto [copies, radius, spin, color, fade, scale] = k.v;
    float count = std::max(1.0f, copies);
    vec3 sum{};
    float weights = 0;
    // At most nine copies. A fractional number rounds up: 3.5 gives i = 0 to 3, and the last has
    // the base weight 1 - 3 / 3.5 ≈ 0.14, still above 0 for the power.
    for (int i = 0; i < 9 && float(i) < copies; ++i) {
        float fi = float(i);
        float a = twoPi * fi / count + k.t * spin;
        vec2 off = direction(a) * radius * (0.35f + fi / count);
        vec3 S = k.S(k.centre() + (c - k.centre() - off) / (scale + 0.025f * fi));
        vec3 tint = 0.55f + 0.45f * cos(vec3{0, 2, 4} + (1.7f * fi + 0.7f * k.t));
        float w = std::pow(1 - fi / count, 0.7f + fade);
        sum = sum + mix(S, S * tint * 1.4f, color) * w;
        weights += w;
    }
    // Dividing by the weights keeps the brightness independent of the number of copies. With no
    // copies the sum is 0 and the floor makes the result black rather than undefined.
    return opaque(sum / std::max(weights, 0.001f));
}

vec4 liquidDuplex(const Call& k, vec2 c) {
    auto [warp, flow, mirror, cyan, soft, contrast] = k.v;
    float nA = fbm(c * 0.009f + vec2{k.t * flow, 0.25f * k.t * flow});
    float nB = fbm(c.yx() * 0.011f - vec2{0.35f * k.t * flow, k.t * flow});
    vec2 off = vec2{nA - 0.5f, nB - 0.5f} * warp * 120;
    vec3 A = k.S(c + off);
    // The second layer is the picture mirrored left to right, displaced the other way and a little
    // less.
    vec3 B = k.S(vec2{k.W - c.x, c.y} - off * 0.8f);
    vec3 colour = mix(A, B, mirror);
    colour = mix(colour, A * vec3{0.65f, 1, 1} + B * vec3{1, 0.45f, 0.82f} * mirror, cyan * 0.55f);
    colour = mix(colour, splat(k.L(c + off)), soft * 0.3f);
    // Contrast acts as a gamma: 2 raises 0.25 to 0.5. The clamp comes first because a fractional
    // power of a negative number is undefined.
    return opaque(pow(sat(colour), 1 / std::max(contrast, 0.01f)));
}

vec4 chromaRiver(const Call& k, vec2 c) {
    auto [flow, bend, palette, smear, waves, contrast] = k.v;
    float y = c.y / k.H;
    vec2 q = c + vec2{std::sin(y * waves + k.t * flow) * bend * 80,
                      std::sin(0.008f * c.x + 0.7f * k.t * flow) * bend * 35};
    // Smear sets both the distance and the share of the second sample, so at 0 only the first
    // remains.
    vec3 M = mix(k.S(q), k.S(q - vec2{80 * smear, 0}), smear);
    float l = luma(M);
    vec3 pal = 0.5f + 0.5f * cos(vec3{0, 2.35f, 4.1f} + (8 * y + k.t * flow + 4 * l));
    return opaque(pow(sat(mix(M, pal * l * 1.6f, palette)), 1 / std::max(contrast, 0.01f)));
}

vec4 orbitingTiles(const Call& k, vec2 c) {
    auto [tiles, orbit, rotate, color, scale, seams] = k.v;
    vec2 size{k.W, k.H};
    vec2 uv = c / size;
    vec2 cell = floor(uv * tiles);
    vec2 f = fract(uv * tiles) - 0.5f;
    float hc = h(cell);
    float a = k.t * rotate + twoPi * hc;
    // Each tile shows the whole picture at scale 1, since f + 0.5 runs from 0 to 1. fract wraps
    // what the orbit pushes over an edge, and the cell's hash gives each tile its own phase.
    vec3 S = k.S(fract((f + 0.5f + direction(a) * orbit * 0.35f) / scale) * size);
    vec3 tint = 0.55f + 0.45f * cos(vec3{0, 2.1f, 4.2f} + (6 * hc + 0.5f * k.t));
    vec3 colour = mix(S, S * tint * 1.35f, color);
    float border = sstep(0.48f, 0.5f, std::max(std::fabs(f.x), std::fabs(f.y)));
    return opaque(mix(colour, splat(0.5f), border * seams));
}

vec4 softFeedbackLattice(const Call& k, vec2 c) {
    auto [lattice, drift, feedback, color, warp, brightness] = k.v;
    vec2 size{k.W, k.H};
    vec2 uv = c / size;
    vec2 grid = floor(uv * lattice);
    vec2 f = fract(uv * lattice);
    vec2 wave{std::sin(k.t * drift + 0.7f * grid.y), std::cos(0.8f * k.t * drift + 0.6f * grid.x)};
    // f is not divided by the lattice, so a cell spans the full picture size and starts at its own
    // offset. With lattice 4, f = 0.5 in the second column gives 0.75 before the wave.
    vec2 q = (f + wave * warp * 0.12f + grid / lattice) * size;
    vec3 main = k.S(q);
    vec3 echo = k.S(q + wave.yx() * 90 * feedback);
    vec3 tint = 0.5f + 0.5f * cos(vec3{0, 2, 4} + (0.4f * grid.x + 0.7f * grid.y + 0.4f * k.t));
    vec3 colour = mix(main, echo, feedback);
    colour = mix(colour, colour * tint * 1.45f, color);
    return opaque(sat(colour * brightness));
}

vec4 spectralButterfly(const Call& k, vec2 c) {
    auto [fold, wing, color, motion, zoom, soft] = k.v;
    vec2 p = k.p(c) * zoom;
    // Mirrors the plane at the vertical axis. From here on the left and right halves compute the
    // same values.
    p.x = std::fabs(p.x);
    float flap = std::sin(2 * k.t * motion + 5 * p.y) * wing * 0.22f;
    vec2 q{p.x + flap * (1 - std::fabs(p.y)), p.y + std::sin(8 * p.x + k.t) * fold * 0.05f};
    vec3 A = k.S(k.centre() + q * k.m());
    vec3 B = k.S(k.centre() + vec2{-q.x, q.y} * k.m());
    float l = (luma(A) + luma(B)) / 2;
    vec3 pal = 0.5f + 0.5f * cos(vec3{0, 2.2f, 4.4f} + (5 * p.y + 0.7f * k.t));
    vec3 colour = mix(mix(A, B, 0.5f), pal * l * 1.7f, color);
    return opaque(mix(colour, splat(l), soft * 0.28f));
}

vec4 colorDelayStack(const Call& k, vec2 c) {
    auto [offset, copies, angle, color, mixAmount, wave] = k.v;
    float count = std::max(1.0f, copies);
    vec3 sum{};
    float weights = 0;
    // At most eight copies, the first without the angular offset. The weights fall linearly and
    // stay above 0 because i stays below copies.
    for (int i = 0; i < 8 && float(i) < copies; ++i) {
        float fi = float(i);
        vec2 q = c - direction(angle) * offset * fi / count +
                 vec2{0, std::sin(0.012f * c.y + 0.9f * k.t + fi) * wave * 30};
        vec3 S = k.S(q);
        vec3 tint = 0.55f + 0.45f * cos(vec3{0, 2.1f, 4.2f} + (1.35f * fi + 0.55f * k.t));
        float w = 1 - fi / count;
        sum = sum + mix(S, S * tint * 1.45f, color) * w;
        weights += w;
    }
    return opaque(sat(mix(k.S(c), sum / std::max(weights, 0.001f), mixAmount)));
}

vec4 kaleidoIrisFlow(const Call& k, vec2 c) {
    auto [segments, iris, rotation, color, zoom, ripple] = k.v;
    vec2 p = k.p(c) * zoom;
    float a = foldAngle(std::atan2(p.y, p.x) + k.t * rotation, twoPi / std::max(1.0f, segments));
    float r = length(p);
    // Uses the folded angle, so the iris deforms each segment in the same way.
    r = r + std::sin(18 * r - 1.6f * k.t) * ripple * 0.025f + iris * std::sin(3 * a + k.t) * 0.04f;
    vec3 S = k.S(k.centre() + direction(a) * r * k.m());
    vec3 pal = 0.5f + 0.5f * cos(vec3{0, 2.4f, 4.1f} + (8 * r + 2 * a + 0.4f * k.t));
    return opaque(sat(mix(S, S * pal * 1.55f, color) * sstep(0.95f, 0.05f, r)));
}

vec4 dreamDuplicationField(const Call& k, vec2 c) {
    auto [copies, spread, drift, color, opacity, blurfeel] = k.v;
    float count = std::max(1.0f, copies);
    float own = 1 - 0.45f * opacity;
    vec3 sum = k.S(c) * own;
    float weights = own;
    // Starts at 1 because the undisplaced picture is already in the sum. Dividing by copies + 1
    // keeps the last weight above 0: with 6 copies it is 1 / 7 of the opacity.
    for (int i = 1; i <= 6 && float(i) <= copies; ++i) {
        float fi = float(i);
        // Each copy turns about 137.5° further than the one before, so the copies spread around
        // the pixel instead of lining up.
        float a = 2.399963f * fi + k.t * drift * (0.25f + 0.05f * fi);
        vec3 S = k.S(c - vec2{std::cos(a), std::sin(0.83f * a)} * spread * fi / count);
        vec3 tint = 0.58f + 0.42f * cos(vec3{0, 2, 4} + (fi + 0.35f * k.t));
        float w = opacity * (1 - fi / (copies + 1));
        sum = sum + mix(S, S * tint * 1.25f, color) * w;
        weights += w;
    }
    vec3 colour = sum / std::max(weights, 0.001f);
    return opaque(mix(colour, splat(luma(colour)), blurfeel * 0.22f));
}

// The keys must match the ids the looks report. std::less<> lets find take a string_view without
// building a string.
const std::map<std::string, Look, std::less<>> looks = {
    {"viz-razor-bloom", razorBloom},
    {"viz-vortex-scanner", vortexScanner},
    {"viz-concrete-veil", concreteVeil},
    {"viz-glass-shatter", glassShatter},
    {"viz-magnetic-contour", magneticContour},
    {"viz-pulse-tunnel", pulseTunnel},
    {"viz-acid-etch", acidEtch},
    {"viz-red-alert-raster", redAlertRaster},
    {"viz-cold-plasma-veins", coldPlasmaVeins},
    {"viz-mirror-cathedral", mirrorCathedral},
    {"viz-pixel-furnace", pixelFurnace},
    {"viz-crt-collapse", crtCollapse},
    {"viz-wireframe-pressure", wireframePressure},
    {"viz-halo-crown", haloCrown},
    {"viz-stencil-riot", stencilRiot},
    {"viz-light-knife-array", lightKnifeArray},
    {"viz-smoke-xray", smokeXray},
    {"viz-infrared-pulse-map", infraredPulseMap},
    {"viz-void-emboss", voidEmboss},
    {"viz-frequency-fence", frequencyFence},
    {"viz-negative-flash-trace", negativeFlashTrace},
    {"viz-prism-mirror-drift", prismMirrorDrift},
    {"viz-echo-carousel", echoCarousel},
    {"viz-liquid-duplex", liquidDuplex},
    {"viz-chroma-river", chromaRiver},
    {"viz-orbiting-tiles", orbitingTiles},
    {"viz-soft-feedback-lattice", softFeedbackLattice},
    {"viz-spectral-butterfly", spectralButterfly},
    {"viz-color-delay-stack", colorDelayStack},
    {"viz-kaleido-iris-flow", kaleidoIrisFlow},
    {"viz-dream-duplication-field", dreamDuplicationField},
};

}  // namespace

// Four octaves with amplitudes 0.5, 0.25, 0.125 and 0.0625, which add up to 0.9375, so the result
// does not reach 1 as long as the hash stays within 0 to 1. The factor 2.03 and the offset keep
// the octaves' lattices from lying on top of each other.
float fbm(vec2 p) {
    float value = 0;
    float amplitude = 0.5f;
    for (int octave = 0; octave < 4; ++octave) {
        value += amplitude * valueNoise(p);
        p = p * 2.03f + 17.1f;
        amplitude *= 0.5f;
    }
    return value;
}

// An unknown id gives an empty function, which the caller must test before calling.
KernelFormula formula(std::string_view id, const KernelPicture& picture, const Inputs& in) {
    auto found = looks.find(id);
    if (found == looks.end()) {
        return {};
    }
    Look look = found->second;
    // The picture is captured by reference and must outlive the returned function. The inputs are
    // copied, so a temporary may be passed for them.
    return [look, &picture, in](vec2 c) {
        return look(Call{picture, in.values, in.width, in.height, in.time, in.beat}, c);
    };
}

}  // namespace lumetra::testing::StageShowPackReference
