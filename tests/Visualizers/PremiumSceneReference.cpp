/*
 * Works out the colour of a pixel on the CPU, so that a rendered picture can be compared with it.
 * The closure from `formula` samples the camera and the mask at the pixel, fills a `Scene` and
 * bends the coordinate p around the person. It then picks a look by mode, lights the mask and
 * blends the result over the camera. The looks are sums of exponential glows placed by the hash
 * `h`, so equal inputs give equal pixels. The order matters: `maskEdge` and p must be final before
 * a look runs, and colours may exceed 1 until `shoulder` compresses them.
 */
#include "Visualizers/PremiumSceneReference.h"

#include <algorithm>
#include <cmath>

namespace lumetra::testing::PremiumSceneReference {

using namespace glsl;

namespace {

float length3(vec3 v) {
    return std::sqrt(dot(v, v));
}
vec3 normalize3(vec3 v) {
    return v / length3(v);
}
vec3 reflect(vec3 i, vec3 n) {
    return i - n * (2 * dot(n, i));
}
vec3 expand(vec2 v, float z) {
    return {v.x, v.y, z};
}

// A repeatable hash into 0 up to 1, used in place of random numbers. The constants and the order
// of operations decide where everything lands, so changing one moves all points, pearls and
// columns. At the origin q stays zero and the result is 0.
float h(vec2 p) {
    vec2 q = fract(p * vec2{123.34f, 456.21f});
    q = q + dot(q, q + 45.32f);
    return fract(q.x * q.y);
}
vec2 h2(vec2 p) {
    return {h(p), h(p + vec2{31.7f, 17.2f})};
}
// Blends the hashes of the four cell corners with the weight 3f² - 2f³, whose slope is zero at
// both ends, so neighbouring cells join without a crease. At f = 0.5 the weight is 0.5; on a
// lattice point the result is that corner's hash.
float valueNoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (vec2{3, 3} - 2.0f * f);
    return mix(mix(h(i), h(i + vec2{1, 0}), u.x), mix(h(i + vec2{0, 1}), h(i + vec2{1, 1}), u.x),
               u.y);
}
// The four weights 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375, so the sum stays below that and
// never reaches 1.
float fbm(vec2 p) {
    float value = 0, amplitude = 0.5f;
    for (int octave = 0; octave < 4; ++octave) {
        value += amplitude * valueNoise(p);
        p = p * 2.03f + vec2{11.7f, -8.2f};
        amplitude *= 0.5f;
    }
    return value;
}
float segmentDistance(vec2 p, vec2 a, vec2 b) {
    vec2 pa = p - a, ba = b - a;
    // The floor under the divisor covers a == b: k becomes 0 and the result is the plain distance
    // to a.
    float k = clamp(dot(pa, ba) / std::fmax(dot(ba, ba), 1e-12f), 0, 1);
    return length(pa - ba * k);
}
// Signed distance to a box about the origin with half extents `half`: positive outside, negative
// inside. For half extents {1, 1}, the point {2, 0} gives 1 and the centre gives -1.
float boxDistance(vec2 p, vec2 half) {
    vec2 d = abs(p) - half;
    return length(vec2{std::fmax(d.x, 0.0f), std::fmax(d.y, 0.0f)}) +
           std::fmin(std::fmax(d.x, d.y), 0.0f);
}

// What a look needs to know about one pixel. `t` already includes the motion factor, and `camera`
// is the pixel's brightness times its influence. `maskEdge` starts at 0 and is filled in once the
// mask has been read.
struct Scene {
    float t, react, camera, maskEdge, detail, palette;
    vec3 pal(float x) const { return paletteColour(x, palette); }
};

vec3 constellation(vec2 p, const Scene& s) {
    vec3 colour{};
    float count = mix(18, 40, s.detail);
    float sharpness = mix(450, 1050, s.detail);
    // The comparison includes `count`, so detail 0 draws 19 points (0 to 18). At detail 1 the
    // fixed bound of 40 ends the loop first.
    for (int n = 0; n < 40 && float(n) <= count; ++n) {
        float i = float(n);
        vec2 hi = h2({i, 7});
        vec2 a = (2.0f * hi - 1.0f) * vec2{0.92f, 0.52f} +
                 vec2{0.13f * std::sin(0.22f * s.t + i), 0.09f * std::sin(0.16f * s.t + 1.7f * i)};
        // The floor holds a line's brightness steady and then jumps to a new hash, about every
        // 1.67 units of `t`.
        float amp = 0.45f + 0.55f * h({i, std::floor(0.6f * s.t)});
        vec2 d = p - a;
        colour = colour +
                 s.pal(hi.x) * (std::exp(-dot(d, d) * sharpness) *
                                (0.28f + 0.32f * s.react + 0.28f * s.camera + 0.6f * s.maskEdge));
        // The far end uses its own hash row (13, not 7) and its own speeds, so a line starts at a
        // drawn point but need not end at one.
        vec2 b =
            (2.0f * h2({i + 3, 13}) - 1.0f) * vec2{0.92f, 0.52f} +
            vec2{0.13f * std::sin(0.20f * s.t + i + 3), 0.09f * std::sin(0.15f * s.t + 1.2f * i)};
        float glow = std::exp(
            -std::fmax(segmentDistance(p, a, b) - (0.0012f + 0.0015f * s.detail), 0.0f) * 76);
        colour = colour + s.pal(hi.y) * (glow * (0.045f + 0.045f * amp + 0.030f * s.camera));
    }
    float dl = length(p - vec2{-0.75f, 0.03f});
    // A spiral arm shines where the sine crosses zero. Mixing distance and angle in the phase
    // winds the arms, and the second exponential fades them away from the centre.
    colour = colour + s.pal(0.85f) *
                          (std::exp(-8 * std::fabs(std::sin(
                                             12 * dl + 1.4f * std::atan2(p.y - 0.03f, p.x + 0.75f) -
                                             0.4f * s.t))) *
                           std::exp(-1.9f * dl) * 0.18f);
    float dr = length(p - vec2{0.82f, -0.02f});
    colour = colour + s.pal(0.25f) *
                          (std::exp(-8 * std::fabs(std::sin(
                                             11 * dr - 1.2f * std::atan2(p.y + 0.02f, p.x - 0.82f) +
                                             0.35f * s.t))) *
                           std::exp(-1.8f * dr) * 0.18f);
    return colour;
}

vec3 shadedSphere(vec2 offset, float radius, vec3 base) {
    vec2 q = offset / std::fmax(radius, 0.001f);
    float r = length(q);
    float cover = sstep(1.10f, 0.92f, r);
    // Past the rim 1 - r² is negative; the clamp keeps the root real and leaves the normal flat in
    // the picture plane. At the centre the normal is {0, 0, 1}, so the length being divided by is
    // never zero.
    vec3 normal = normalize3(expand(q, std::sqrt(std::fmax(0.0f, 1 - r * r))));
    vec3 light = normalize3({-0.38f, 0.55f, 0.74f});
    float diffuse = std::fmax(dot(normal, light), 0.0f);
    // Measures how directly the reflected light points at the viewer on +z. The high power keeps
    // the highlight small: a cosine of 0.95 already drops to about 0.05. It is added equally to
    // all channels, so the highlight is white.
    float specular =
        std::pow(std::fmax(dot(reflect(light * -1.0f, normal), vec3{0, 0, 1}), 0.0f), 58.0f);
    return (base * (0.28f + 0.76f * diffuse) + specular) * cover;
}

vec3 pearlFibre(vec2 p, const Scene& s) {
    vec3 colour = vec3{0.10f, 0.12f, 0.13f} * (0.15f + 0.35f * s.camera);
    float strands = mix(10, 22, s.detail);
    for (int n = 0; n < 22 && float(n) <= strands; ++n) {
        float i = float(n);
        float y = -0.45f + 0.044f * i + 0.10f * std::sin(2.2f * p.x + 0.16f * s.t + i);
        colour = colour + mix(vec3{0.86f, 0.78f, 0.70f}, s.pal(fract(0.17f * i)), 0.30f) *
                              (std::exp(-72 * std::fabs(p.y - y - 0.18f * p.x)) * 0.045f);
    }
    float pearls = mix(20, 42, s.detail);
    for (int n = 0; n < 42 && float(n) <= pearls; ++n) {
        float i = float(n);
        vec2 hi = h2({i, 21});
        float x = 1.8f * hi.x - 0.9f;
        float y =
            0.18f * std::sin(2.2f * (x + hi.y) + 0.14f * s.t) + 0.18f * x + 0.45f * (hi.y - 0.5f);
        // The power favours small pearls: a hash of 0.5 becomes about 0.29, for a radius near
        // 0.019 rather than the midpoint 0.0285.
        float radius = mix(0.007f, 0.050f, std::pow(h({i, 4}), 1.8f)) * (1 + 0.24f * s.react);
        // `hi.x` also sets the position, so the pearls with the fixed warm colour all sit at the
        // left, at x of -0.576 or less.
        vec3 base = hi.x <= 0.18f ? vec3{1.0f, 0.66f, 0.10f} : s.pal(hi.x);
        colour = colour + shadedSphere(p - vec2{x, y}, radius, base) *
                              (0.52f + 0.22f * s.camera + 0.40f * s.maskEdge);
    }
    return colour;
}

vec3 copperPortal(vec2 p, const Scene& s) {
    vec3 colour{};
    vec2 l = p * vec2{0.88f, 1.16f};
    float r = length(l);
    float a = std::atan2(l.y, l.x);
    float rings = mix(4, 7, s.detail);
    for (int n = 0; n < 7 && float(n) <= rings; ++n) {
        float i = float(n);
        float radius = 0.24f + 0.085f * i + 0.028f * s.react;
        float warm = sstep(-0.20f, 0.46f, std::sin(a * (1 + 0.08f * i) + 0.22f * s.t + i));
        // The falloff drops from 85 to 55 over the seven rings, so outer rings are softer.
        colour = colour + mix(s.pal(0.20f), vec3{1.0f, 0.58f, 0.28f}, warm) *
                              (std::exp(-std::fabs(r - radius) * (85 - 5 * i)) *
                               (0.08f + 0.05f * s.camera + 0.12f * s.maskEdge));
    }
    for (int n = 0; n < 4; ++n) {
        float k = float(n);
        float scale = 1 + 0.06f * std::sin(s.t * (0.6f + 0.1f * k) + k) + 0.12f * s.react;
        float angle = 0.72f + s.t * (0.05f + 0.018f * k) + 0.18f * k;
        vec2 q = p / scale;
        q = {std::cos(angle) * q.x - std::sin(angle) * q.y,
             std::sin(angle) * q.x + std::cos(angle) * q.y};
        float outer = 0.13f + 0.047f * k;
        float inner = outer - (0.036f + 0.006f * k);
        // Cuts the inner square out of the outer one. For k = 0 the half sizes are 0.13 and 0.094,
        // and the centre gives max(-0.13, 0.094) = 0.094, which counts as outside. Taking |f|
        // afterwards lights both outlines.
        float f = std::fmax(boxDistance(q, {outer, outer}), -boxDistance(q, {inner, inner}));
        colour = colour + s.pal(0.78f) * (std::exp(-std::fabs(f) * (160 - 18 * k)) *
                                          (0.10f + 0.09f * s.react));
    }
    return colour;
}

vec3 smoke(vec2 p, const Scene& s) {
    vec2 q = p;
    // Shifting x by a wave in y before the noise is read makes the plumes sway; `react` widens the
    // sway.
    q.x += std::sin(3 * q.y + 0.32f * s.t) * (0.16f + 0.08f * s.react);
    float f = fbm(3.0f * q + vec2{0.08f * s.t, -0.05f * s.t});
    return s.pal(0.25f + 0.5f * f) * (sstep(0.38f, 0.90f, f + 0.22f * s.react) * 0.42f);
}

vec3 architecture(vec2 p, const Scene& s) {
    vec3 colour{};
    float columns = mix(9, 19, s.detail);
    for (int n = 0; n < 20 && float(n) <= columns; ++n) {
        float i = float(n);
        // Maps 0 to 19 onto -1 to 1. Columns fill in from the left, so at detail 0 the last one, i
        // = 9, stands just left of the middle.
        float lane = (i - 9.5f) / 9.5f;
        float amp = 0.35f + 0.65f * h({i, std::floor(0.35f * s.t)});
        float x = lane * (0.76f + 0.08f * s.react);
        float foot = -0.42f + 0.04f * std::fabs(lane);
        float height = 0.22f + 0.54f * amp + 0.10f * s.camera;
        float box = boxDistance(p - vec2{x, foot + 0.5f * height}, {0.014f, 0.5f * height});
        colour = colour + s.pal(0.15f + 0.7f * amp) *
                              (std::exp(-140 * std::fabs(box)) * (0.12f + 0.22f * s.maskEdge));
        float line =
            segmentDistance(p, {x - 0.055f, foot + height}, {x + 0.055f, foot + height + 0.07f});
        colour = colour + s.pal(0.40f) * (std::exp(-std::fmax(line - 0.0017f, 0.0f) * 170) * 0.12f);
    }
    return colour;
}

vec3 liquidRings(vec2 p, const Scene& s) {
    float r = length(p * vec2{1.1f, 0.8f});
    float a = std::atan2(p.y, p.x);
    float rings = mix(12, 28, s.detail);
    float field = 0;
    for (int n = 0; n < 28 && float(n) <= rings; ++n) {
        float i = float(n);
        // The angle is multiplied by a whole number, here and in the palette term below, so the
        // pattern joins up where atan2 jumps from π to -π.
        field += std::exp(
            -28 * std::fabs(r - (0.20f + 0.18f * h({i, 2}) + 0.05f * std::sin(5 * a + s.t + i))));
    }
    return s.pal(0.55f + 0.35f * std::sin(2 * a)) *
           (std::pow(sat(0.12f * field), 1.7f) * (0.7f + s.camera));
}

// Leaves values up to 0.6 alone and eases larger ones towards 1, with matching slope at the join.
// An input of 1 gives about 0.853; negatives become 0.
float shoulder(float v) {
    v = std::fmax(v, 0.0f);
    return v <= 0.6f ? v : 0.6f + 0.4f * (1 - std::exp(-(v - 0.6f) / 0.4f));
}

// Unclamped: transparent outside the picture; the kernel reads at pixel centres.
float maskAt(const KernelPicture& mask, vec2 p) {
    if (p.x < 0 || p.y < 0 || p.x >= float(mask.width()) || p.y >= float(mask.height())) {
        return 0;
    }
    return mask.sample(p).x;
}

}  // namespace

vec3 paletteColour(float x, float palette) {
    // Rounds to the nearest number, halves upward. 0 and unknown numbers keep the pair set below.
    int n = int(std::floor(palette + 0.5f));
    vec3 a{0.06f, 0.78f, 1.10f}, b{1.0f, 0.24f, 0.70f};
    switch (n) {
        case 1:
            a = {0.06f, 0.82f, 1.15f}, b = {1.10f, 0.18f, 0.95f};
            break;
        case 2:
            a = {0.95f, 0.08f, 0.06f}, b = {1.20f, 0.72f, 0.20f};
            break;
        case 3:
            a = {0.20f, 0.52f, 1.20f}, b = {0.86f, 0.95f, 1.08f};
            break;
        case 4:
            a = {0.88f, 0.62f, 0.34f}, b = {1.20f, 0.90f, 0.36f};
            break;
        case 5:
            a = {0.06f, 0.88f, 0.58f}, b = {0.72f, 1.10f, 0.30f};
            break;
        case 6:
            a = {0.72f, 0.18f, 1.10f}, b = {1.12f, 0.52f, 0.18f};
            break;
        case 7:
            a = {0.72f, 0.92f, 1.04f}, b = {1.10f, 0.58f, 0.78f};
            break;
        case 8:
            a = {0.08f, 0.70f, 0.78f}, b = {1.05f, 0.48f, 0.18f};
            break;
        case 9:
            a = {1.05f, 0.10f, 0.72f}, b = {0.18f, 1.00f, 1.12f};
            break;
        default:
            break;
    }
    return mix(a, b, x);
}

KernelFormula formula(const KernelPicture& picture, const KernelPicture& mask, const Inputs& in) {
    // The pictures are held by reference and must outlive the returned formula; `in` is copied.
    return [&picture, &mask, in](vec2 c) -> vec4 {
        // Puts the origin in the middle and scales by the shorter side, so shapes keep their
        // proportions. In a 64 × 36 frame the first pixel centre becomes about {-0.875, -0.486}.
        // Width and height must be set, as they default to 0.
        vec2 p = (c - vec2{in.width, in.height} * 0.5f) / std::fmin(in.width, in.height);
        vec3 cam = picture.sample(c).rgb();
        Scene s{.t = in.time * in.motion,
                .react = sat(in.maskMotion),
                .camera = luma(cam) * in.cameraInfluence,
                .maskEdge = 0,
                .detail = in.detail,
                .palette = in.palette};
        float person = 0, e = 0;
        if (in.hasMask > 0.5f) {
            float m = maskAt(mask, c);
            person = m;
            for (vec2 d : {vec2{2, 0}, vec2{-2, 0}, vec2{0, 2}, vec2{0, -2}, vec2{5, 0},
                           vec2{-5, 0}, vec2{0, 5}, vec2{0, -5}}) {
                // Takes the largest step between this pixel and its neighbours 2 and 5 pixels
                // away. A mask that is bright at the picture's border has an edge there too, since
                // reads outside give 0.
                e = std::fmax(e, std::fabs(m - maskAt(mask, c + d)));
            }
            // A difference of 0.125 already counts as a full edge.
            e = sat(e * 8);
        }
        s.maskEdge = e * in.maskInfluence;
        float maskField = sat(1.7f * s.maskEdge + 0.32f * person * in.maskInfluence);
        // Moves both coordinates by the same amount: at influence 1 and react 0, +0.015 inside the
        // person and -0.015 outside. Without a mask `person` is 0, so the shift still applies.
        p = p + (person - 0.5f) * in.maskInfluence * (0.030f + 0.070f * s.react);
        // Pushes edge pixels along the direction from the centre; the small offset gives a
        // direction at p = 0 as well.
        p = p + normalize(p + vec2{0.003f, -0.002f}) *
                    (e * in.maskInfluence * (0.012f + 0.036f * s.react));

        int m = int(std::floor(in.mode + 0.5f));
        vec3 colour;
        if (m == 0 || m == 7) {
            colour = constellation(p, s);
        } else if (m == 1 || m == 8) {
            colour = pearlFibre(p, s);
        } else if (m == 2 || m == 9) {
            colour = copperPortal(p, s);
        } else if (m == 3) {
            colour = smoke(p, s);
        } else if (m == 4) {
            colour = architecture(p, s);
        } else if (m == 5) {
            colour = liquidRings(p, s);
        } else {
            // The second layer gets a copy with less detail, so the portal keeps its own. At
            // detail 1 the count is 33.4, which draws 34 points.
            Scene fewer = s;
            fewer.detail = in.detail * 0.7f;
            colour = copperPortal(p, s) + constellation(p * 1.12f, fewer) * 0.45f;
        }
        colour = colour +
                 s.pal(0.82f + 0.14f * std::sin(s.t)) *
                     (std::pow(sat(s.maskEdge), 0.62f) * (0.55f + 2.15f * s.react)) +
                 s.pal(0.18f) *
                     (sstep(0.12f, 0.86f, person) * in.maskInfluence * (0.045f + 0.16f * s.react));
        colour = colour * (1 + maskField * (0.42f + 0.55f * s.react));
        colour =
            colour +
            s.pal(0.35f) * (sstep(1.0f, 0.08f, length(p * vec2{0.78f, 1.05f})) *
                            (0.045f + 0.075f * s.camera + 0.16f * s.maskEdge + 0.055f * s.react));
        colour = colour * (in.brightness * in.amount * (1.12f + 0.38f * s.react));
        colour = {shoulder(colour.x), shoulder(colour.y), shoulder(colour.z)};
        // The base is already within 0 to 1, so the power is defined, but the factor lifts the
        // result to as much as 1.18. That is why the blends below saturate again.
        colour = pow(clamp(colour, 0, 1), 0.86f) * 1.18f;

        // The camera dims from 0.70 at amounts up to 0.2 to 0.46 from 1.2 on.
        vec3 base = cam * (0.46f + 0.24f * (1 - sat(in.amount - 0.2f)));
        vec3 one = splat(1);
        // Screen blending only brightens: 0.5 over 0.5 gives 0.75.
        vec3 screened = one - (one - base) * (one - sat(colour));
        vec3 composed =
            mix(base + colour * 0.48f, screened, 0.66f + 0.22f * sat(in.cameraInfluence));
        // Only an amount above 1 has an effect here; 1.5 moves the result 17% of the way to the
        // bare look.
        composed = sat(mix(composed, colour, sat(in.amount - 1) * 0.34f));
        return {composed.x, composed.y, composed.z, 1};
    };
}

const KernelPicture& personMaskPicture() {
    static const KernelPicture mask = [] {
        std::vector<float> rgba;
        for (int y = 0; y < 36; ++y) {
            for (int x = 0; x < 64; ++x) {
                float dx = (float(x) + 0.5f - 30) / 9, dy = (float(y) + 0.5f - 16) / 14;
                float d = std::sqrt(dx * dx + dy * dy);
                // Full inside d = 0.85, half at d = 1 and zero from d = 1.15, which gives the edge
                // search a gradient to find.
                float v = sat((1.15f - d) / 0.3f);
                rgba.insert(rgba.end(), {v, v, v, 1});
            }
        }
        return KernelPicture(64, 36, std::move(rgba));
    }();
    return mask;
}

}  // namespace lumetra::testing::PremiumSceneReference
