/*
 * Holds the GLSL text for one image kernel that computes a generated picture per pixel and blends
 * it with the camera picture. The entry function at the end of the text centres the pixel and
 * divides by the shorter side, so a 1920 x 1080 frame spans about -0.89 to 0.89 by -0.5 to 0.5. It
 * measures the mask's edge, shifts the position by the mask, and packs the shared inputs into a
 * Scene struct that the drawing functions take. One drawing is chosen by the rounded mode, then
 * mask light, grading and compositing follow. The C++ part joins this text to the common helpers
 * once.
 */
#include "Visualizers/PremiumReactiveSceneKernel.h"

#include "Visualizers/KernelSnippets.h"

namespace lumetra {

namespace {

// Loops have constant bounds and stop early at their counts (llvmpipe runs a loop with a
// run-time bound several times slower).
constexpr const char* scenes = R"(
float h(vec2 p) {
    vec2 q = fract(p * vec2(123.34, 456.21));
    q += dot(q, q + 45.32);
    return fract(q.x * q.y);
}

vec2 h2(vec2 p) {
    return vec2(h(p), h(p + vec2(31.7, 17.2)));
}

float valueNoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(h(i), h(i + vec2(1.0, 0.0)), u.x), mix(h(i + vec2(0.0, 1.0)),
               h(i + vec2(1.0, 1.0)), u.x), u.y);
}

float fbm(vec2 p) {
    float value = 0.0;
    float amplitude = 0.5;
    for (int octave = 0; octave < 4; ++octave) {
        value += amplitude * valueNoise(p);
        p = p * 2.03 + vec2(11.7, -8.2);
        amplitude *= 0.5;
    }
    return value;
}

// A straight mix from the palette's A to its B; the nearest whole palette number counts.
vec3 pal(float x, float palette) {
    int n = int(floor(palette + 0.5));
    vec3 a = vec3(0.06, 0.78, 1.10);
    vec3 b = vec3(1.0, 0.24, 0.70);
    if (n == 1) { a = vec3(0.06, 0.82, 1.15); b = vec3(1.10, 0.18, 0.95); }
    else if (n == 2) { a = vec3(0.95, 0.08, 0.06); b = vec3(1.20, 0.72, 0.20); }
    else if (n == 3) { a = vec3(0.20, 0.52, 1.20); b = vec3(0.86, 0.95, 1.08); }
    else if (n == 4) { a = vec3(0.88, 0.62, 0.34); b = vec3(1.20, 0.90, 0.36); }
    else if (n == 5) { a = vec3(0.06, 0.88, 0.58); b = vec3(0.72, 1.10, 0.30); }
    else if (n == 6) { a = vec3(0.72, 0.18, 1.10); b = vec3(1.12, 0.52, 0.18); }
    else if (n == 7) { a = vec3(0.72, 0.92, 1.04); b = vec3(1.10, 0.58, 0.78); }
    else if (n == 8) { a = vec3(0.08, 0.70, 0.78); b = vec3(1.05, 0.48, 0.18); }
    else if (n == 9) { a = vec3(1.05, 0.10, 0.72); b = vec3(0.18, 1.00, 1.12); }
    return mix(a, b, x);
}

float segmentDistance(vec2 p, vec2 a, vec2 b) {
    vec2 pa = p - a;
    vec2 ba = b - a;
    float k = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-12), 0.0, 1.0);
    return length(pa - ba * k);
}

float boxDistance(vec2 p, vec2 halfSize) {
    vec2 d = abs(p) - halfSize;
    return length(max(d, 0.0)) + min(max(d.x, d.y), 0.0);
}

// What every scene reads besides p.
struct Scene {
    float t;
    float react;
    float camera;
    float maskEdge;
    float detail;
    float palette;
};

vec3 constellation(vec2 p, Scene s) {
    vec3 colour = vec3(0.0);
    float count = mix(18.0, 40.0, s.detail);
    float sharpness = mix(450.0, 1050.0, s.detail);
    for (int n = 0; n < 40; ++n) {
        float i = float(n);
        if (i > count) {
            break;
        }
        vec2 hi = h2(vec2(i, 7.0));
        vec2 a = (2.0 * hi - 1.0) * vec2(0.92, 0.52) +
                 vec2(0.13 * sin(0.22 * s.t + i), 0.09 * sin(0.16 * s.t + 1.7 * i));
        float amp = 0.45 + 0.55 * h(vec2(i, floor(0.6 * s.t)));
        vec2 d = p - a;
        colour += pal(hi.x, s.palette) * exp(-dot(d, d) * sharpness) *
                  (0.28 + 0.32 * s.react + 0.28 * s.camera + 0.6 * s.maskEdge);
        vec2 b = (2.0 * h2(vec2(i + 3.0, 13.0)) - 1.0) * vec2(0.92, 0.52) +
                 vec2(0.13 * sin(0.20 * s.t + i + 3.0), 0.09 * sin(0.15 * s.t + 1.2 * i));
        float glow = exp(-max(segmentDistance(p, a, b) - (0.0012 + 0.0015 * s.detail), 0.0) * 76.0);
        colour += pal(hi.y, s.palette) * glow * (0.045 + 0.045 * amp + 0.030 * s.camera);
    }
    float dl = length(p - vec2(-0.75, 0.03));
    colour += pal(0.85, s.palette) *
              exp(-8.0 * abs(sin(12.0 * dl + 1.4 * atan(p.y - 0.03, p.x + 0.75) - 0.4 * s.t))) *
              exp(-1.9 * dl) * 0.18;
    float dr = length(p - vec2(0.82, -0.02));
    colour += pal(0.25, s.palette) *
              exp(-8.0 * abs(sin(11.0 * dr - 1.2 * atan(p.y + 0.02, p.x - 0.82) + 0.35 * s.t))) *
              exp(-1.8 * dr) * 0.18;
    return colour;
}

vec3 shadedSphere(vec2 offset, float radius, vec3 base) {
    vec2 q = offset / max(radius, 0.001);
    float r = length(q);
    float cover = sstep(1.10, 0.92, r);
    vec3 normal = normalize(vec3(q, sqrt(max(0.0, 1.0 - r * r))));
    vec3 light = normalize(vec3(-0.38, 0.55, 0.74));
    float diffuse = max(dot(normal, light), 0.0);
    float specular = pow(max(dot(reflect(-light, normal), vec3(0.0, 0.0, 1.0)), 0.0), 58.0);
    return (base * (0.28 + 0.76 * diffuse) + specular) * cover;
}

vec3 pearlFibre(vec2 p, Scene s) {
    vec3 colour = vec3(0.10, 0.12, 0.13) * (0.15 + 0.35 * s.camera);
    float strands = mix(10.0, 22.0, s.detail);
    for (int n = 0; n < 22; ++n) {
        float i = float(n);
        if (i > strands) {
            break;
        }
        float y = -0.45 + 0.044 * i + 0.10 * sin(2.2 * p.x + 0.16 * s.t + i);
        colour += mix(vec3(0.86, 0.78, 0.70), pal(fract(0.17 * i), s.palette), 0.30) *
                  exp(-72.0 * abs(p.y - y - 0.18 * p.x)) * 0.045;
    }
    float pearls = mix(20.0, 42.0, s.detail);
    for (int n = 0; n < 42; ++n) {
        float i = float(n);
        if (i > pearls) {
            break;
        }
        vec2 hi = h2(vec2(i, 21.0));
        float x = 1.8 * hi.x - 0.9;
        float y = 0.18 * sin(2.2 * (x + hi.y) + 0.14 * s.t) + 0.18 * x + 0.45 * (hi.y - 0.5);
        float radius = mix(0.007, 0.050, pow(h(vec2(i, 4.0)), 1.8)) * (1.0 + 0.24 * s.react);
        vec3 base = hi.x <= 0.18 ? vec3(1.0, 0.66, 0.10) : pal(hi.x, s.palette);
        colour += shadedSphere(p - vec2(x, y), radius, base) *
                  (0.52 + 0.22 * s.camera + 0.40 * s.maskEdge);
    }
    return colour;
}

vec3 copperPortal(vec2 p, Scene s) {
    vec3 colour = vec3(0.0);
    vec2 l = p * vec2(0.88, 1.16);
    float r = length(l);
    float a = atan(l.y, l.x);
    float rings = mix(4.0, 7.0, s.detail);
    for (int n = 0; n < 7; ++n) {
        float i = float(n);
        if (i > rings) {
            break;
        }
        float radius = 0.24 + 0.085 * i + 0.028 * s.react;
        float warm = sstep(-0.20, 0.46, sin(a * (1.0 + 0.08 * i) + 0.22 * s.t + i));
        colour += mix(pal(0.20, s.palette), vec3(1.0, 0.58, 0.28), warm) *
                  exp(-abs(r - radius) * (85.0 - 5.0 * i)) *
                  (0.08 + 0.05 * s.camera + 0.12 * s.maskEdge);
    }
    for (int n = 0; n < 4; ++n) {
        float k = float(n);
        float scale = 1.0 + 0.06 * sin(s.t * (0.6 + 0.1 * k) + k) + 0.12 * s.react;
        float angle = 0.72 + s.t * (0.05 + 0.018 * k) + 0.18 * k;
        vec2 q = p / scale;
        q = vec2(cos(angle) * q.x - sin(angle) * q.y, sin(angle) * q.x + cos(angle) * q.y);
        float outer = 0.13 + 0.047 * k;
        float inner = outer - (0.036 + 0.006 * k);
        float f = max(boxDistance(q, vec2(outer)), -boxDistance(q, vec2(inner)));
        colour += pal(0.78, s.palette) * exp(-abs(f) * (160.0 - 18.0 * k)) * (0.10 + 0.09 * s.react);
    }
    return colour;
}

vec3 smoke(vec2 p, Scene s) {
    vec2 q = p;
    q.x += sin(3.0 * q.y + 0.32 * s.t) * (0.16 + 0.08 * s.react);
    float f = fbm(3.0 * q + vec2(0.08 * s.t, -0.05 * s.t));
    return pal(0.25 + 0.5 * f, s.palette) * sstep(0.38, 0.90, f + 0.22 * s.react) * 0.42;
}

vec3 architecture(vec2 p, Scene s) {
    vec3 colour = vec3(0.0);
    float columns = mix(9.0, 19.0, s.detail);
    for (int n = 0; n < 20; ++n) {
        float i = float(n);
        if (i > columns) {
            break;
        }
        float lane = (i - 9.5) / 9.5;
        float amp = 0.35 + 0.65 * h(vec2(i, floor(0.35 * s.t)));
        float x = lane * (0.76 + 0.08 * s.react);
        float foot = -0.42 + 0.04 * abs(lane);
        float height = 0.22 + 0.54 * amp + 0.10 * s.camera;
        float box = boxDistance(p - vec2(x, foot + 0.5 * height), vec2(0.014, 0.5 * height));
        colour += pal(0.15 + 0.7 * amp, s.palette) * exp(-140.0 * abs(box)) *
                  (0.12 + 0.22 * s.maskEdge);
        float line = segmentDistance(p, vec2(x - 0.055, foot + height),
                                     vec2(x + 0.055, foot + height + 0.07));
        colour += pal(0.40, s.palette) * exp(-max(line - 0.0017, 0.0) * 170.0) * 0.12;
    }
    return colour;
}

vec3 liquidRings(vec2 p, Scene s) {
    float r = length(p * vec2(1.1, 0.8));
    float a = atan(p.y, p.x);
    float rings = mix(12.0, 28.0, s.detail);
    float field = 0.0;
    for (int n = 0; n < 28; ++n) {
        float i = float(n);
        if (i > rings) {
            break;
        }
        field += exp(-28.0 * abs(r - (0.20 + 0.18 * h(vec2(i, 2.0)) + 0.05 * sin(5.0 * a + s.t + i))));
    }
    return pal(0.55 + 0.35 * sin(2.0 * a), s.palette) * pow(sat(0.12 * field), 1.7) *
           (0.7 + s.camera);
}

float shoulder(float v) {
    v = max(v, 0.0);
    return v <= 0.6 ? v : 0.6 + 0.4 * (1.0 - exp(-(v - 0.6) / 0.4));
}

vec4 premiumReactiveScene(Sampler src, Sampler mask, float mode, float palette,
                                 float amount, float cameraInfluence, float maskInfluence,
                                 float detail, float motion, float brightness, float width,
                                 float height, float time, float maskMotion, float hasMask) {
    vec2 c = destCoord();
    vec2 size = vec2(width, height);
    vec2 p = (c - 0.5 * size) / min(width, height);
    vec3 picture = sampleImage(src, c).rgb;
    Scene s;
    s.t = time * motion;
    s.react = sat(maskMotion);
    s.camera = luma(picture) * cameraInfluence;
    s.detail = detail;
    s.palette = palette;

    float person = 0.0;
    float e = 0.0;
    if (hasMask > 0.5) {
        float m = sampleImage(mask, c).r;
        person = m;
        e = max(max(max(abs(m - sampleImage(mask, c + vec2(2.0, 0.0)).r),
                        abs(m - sampleImage(mask, c - vec2(2.0, 0.0)).r)),
                    max(abs(m - sampleImage(mask, c + vec2(0.0, 2.0)).r),
                        abs(m - sampleImage(mask, c - vec2(0.0, 2.0)).r))),
                max(max(abs(m - sampleImage(mask, c + vec2(5.0, 0.0)).r),
                        abs(m - sampleImage(mask, c - vec2(5.0, 0.0)).r)),
                    max(abs(m - sampleImage(mask, c + vec2(0.0, 5.0)).r),
                        abs(m - sampleImage(mask, c - vec2(0.0, 5.0)).r))));
        e = sat(e * 8.0);
    }
    s.maskEdge = e * maskInfluence;
    float maskField = sat(1.7 * s.maskEdge + 0.32 * person * maskInfluence);

    // The silhouette pushes the scene.
    p += (person - 0.5) * maskInfluence * (0.030 + 0.070 * s.react);
    p += e * maskInfluence * (0.012 + 0.036 * s.react) * normalize(p + vec2(0.003, -0.002));

    int m = int(floor(mode + 0.5));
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
        Scene fewer = s;
        fewer.detail = detail * 0.7;
        colour = copperPortal(p, s) + 0.45 * constellation(1.12 * p, fewer);
    }

    colour += pal(0.82 + 0.14 * sin(s.t), palette) * pow(sat(s.maskEdge), 0.62) *
                  (0.55 + 2.15 * s.react) +
              pal(0.18, palette) * sstep(0.12, 0.86, person) * maskInfluence *
                  (0.045 + 0.16 * s.react);
    colour *= 1.0 + maskField * (0.42 + 0.55 * s.react);
    colour += pal(0.35, palette) * sstep(1.0, 0.08, length(p * vec2(0.78, 1.05))) *
              (0.045 + 0.075 * s.camera + 0.16 * s.maskEdge + 0.055 * s.react);
    colour *= brightness * amount * (1.12 + 0.38 * s.react);
    colour = vec3(shoulder(colour.r), shoulder(colour.g), shoulder(colour.b));
    colour = pow(clamp(colour, 0.0, 1.0), vec3(0.86)) * 1.18;

    vec3 base = picture * (0.46 + 0.24 * (1.0 - sat(amount - 0.2)));
    vec3 screened = 1.0 - (1.0 - base) * (1.0 - sat(colour));
    vec3 composed = mix(base + 0.48 * colour, screened, 0.66 + 0.22 * sat(cameraInfluence));
    composed = mix(composed, colour, sat(amount - 1.0) * 0.34);
    return vec4(sat(composed), 1.0);
}
)";

}  // namespace

// The entry function's parameters are matched by position with the argument list in
// PremiumReactiveSceneVisualizer::render, so a parameter added, dropped or moved here has to
// change there too. The loops draw items until the index passes a count taken from detail: at
// detail 0.72 the constellation's count is 18 + 22 * 0.72 = 33.84, so indices 0 to 33 give 34
// points. Raising the upper end of such a mix needs a higher loop bound as well, or the bound cuts
// the extra items off. Mode 6 passes the constellation 0.7 of the detail, which leaves it fewer
// points.
const std::string& PremiumReactiveSceneKernel::source() {
    // The helpers go first because the scenes call sat, sstep and luma without declaring them, and
    // GLSL wants a function declared before its use. sstep is called with falling edges, as in
    // sstep(1.10, 0.92, r) for a sphere's rim, where GLSL's own smoothstep would be undefined.
    // That rim reaches past r = 1, hence the max before the square root in the sphere's normal.
    // The 1e-12 in segmentDistance likewise avoids a division by zero when both ends coincide. The
    // static is built on the first call, and C++ makes that initialisation thread-safe.
    static const std::string text = std::string(KernelSnippets::helpers()) + scenes;
    // Callers get a reference to the one static string, so nothing is joined again. When tuning
    // the grade in this text, note that shoulder leaves values up to 0.6 alone and bends higher
    // ones towards 1: an input of 1.0 gives 0.6 + 0.4 * (1 - exp(-1)), about 0.85. The power and
    // the factor 1.18 then lift that to about 1.03, which is why the screen blend clamps colour
    // again before subtracting it from 1. The picture below is dimmed to 0.70 for an amount up to
    // 0.2 and to 0.46 from 1.2 on.
    return text;
}

}  // namespace lumetra
