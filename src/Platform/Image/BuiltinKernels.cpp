#include "Platform/Image/BuiltinKernels.h"

#include <algorithm>
#include <array>
#include <string>

namespace lumetra::BuiltinKernels {

namespace {

// Reads only at the pixel (or whole pixels away): see ImageKernel::Sampling.
constexpr auto atPixels = ImageKernel::Sampling::pixelCentres;

const ImageKernel& kernel(const char* name, const std::string& source,
                          ImageKernel::Sampling sampling = ImageKernel::Sampling::anywhere) {
    // Callers keep one static per kernel; this only builds the value.
    return *new ImageKernel(*ImageKernel::make(name, source, {}, sampling));
}

// Shared by the colour filters: straight colour of a premultiplied sample (0 where it is
// transparent) and the Rec. 709 luma.
constexpr const char* colourHelpers = R"(
vec3 filterStraight(vec4 c) { return c.a > 0.0 ? c.rgb / c.a : vec3(0.0); }
float filterLuma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
vec3 filterColorControls(vec3 s, float saturation, float contrast, float brightness) {
    s = mix(vec3(filterLuma(s)), s, saturation);
    s = (s - 0.5) * contrast + 0.5;
    return clamp(s + brightness, 0.0, 1.0);
}
)";

std::string withColourHelpers(const char* source) {
    return std::string(colourHelpers) + source;
}

}  // namespace

const ImageKernel& randomNoise() {
    static const ImageKernel& k = kernel("randomNoise", R"(
uvec4 lumetraHash(uvec4 v) {
    v = v * 1664525u + 1013904223u;
    v.x += v.y * v.w; v.y += v.z * v.x; v.z += v.x * v.y; v.w += v.y * v.z;
    v ^= v >> 16u;
    v.x += v.y * v.w; v.y += v.z * v.x; v.z += v.x * v.y; v.w += v.y * v.z;
    return v;
}
vec4 randomNoise() {
    ivec2 cell = ivec2(floor(destCoord()));
    uvec4 h = lumetraHash(uvec4(uvec2(cell), 0x9E37u, 0x85EBu));
    return vec4(h) / 4294967295.0;
}
)");
    return k;
}

const ImageKernel& smoothLinearGradient() {
    static const ImageKernel& k = kernel("smoothLinearGradient", R"(
vec4 smoothLinearGradient(vec2 point0, vec2 point1, vec4 color0, vec4 color1) {
    vec2 d = point1 - point0;
    float len2 = dot(d, d);
    float t = len2 > 0.0 ? clamp(dot(destCoord() - point0, d) / len2, 0.0, 1.0) : 0.0;
    return mix(color0, color1, smoothstep(0.0, 1.0, t));
}
)");
    return k;
}

const ImageKernel& gaussianGradient() {
    // Gaussian with sigma = radius / 3, shifted and scaled to reach color1 exactly at the radius.
    static const ImageKernel& k = kernel("gaussianGradient", R"(
vec4 gaussianGradient(vec2 center, vec4 color0, vec4 color1, float radius) {
    if (radius <= 0.0) {
        return color1;
    }
    float x = distance(destCoord(), center) / radius;
    float floorValue = exp(-4.5);
    float w = x >= 1.0 ? 0.0 : (exp(-4.5 * x * x) - floorValue) / (1.0 - floorValue);
    return mix(color1, color0, w);
}
)");
    return k;
}

// Software rasterisers run a loop with a run-time bound, or an exp per tap, several times slower
// than the same taps unrolled: each reach (and tap count) is a kernel of its own, with constant
// bounds, and the weights come in as arguments.
const ImageKernel& gaussianBlur1D(int reach) {
    static const std::array<const ImageKernel*, maxBlurReach> kernels = [] {
        std::array<const ImageKernel*, maxBlurReach> made{};
        for (int r = 1; r <= maxBlurReach; ++r) {
            std::string name = "gaussianBlur1D_" + std::to_string(r);
            made[std::size_t(r - 1)] =
                &kernel(name.c_str(), "#define REACH " + std::to_string(r) + R"(
vec4 )" + name + R"((Sampler image, vec4 w0, vec4 w1, vec4 w2, vec2 direction) {
    float w[12] = float[12](w0.x, w0.y, w0.z, w0.w, w1.x, w1.y, w1.z, w1.w, w2.x, w2.y, w2.z,
                            w2.w);
    vec2 p = destCoord();
    vec4 sum = w[0] * sampleImage(image, p);
    for (int i = 1; i <= REACH; ++i) {
        vec2 d = float(i) * direction;
        sum += w[i] * (sampleImage(image, p + d) + sampleImage(image, p - d));
    }
    return sum;
}
)",
                        atPixels);
        }
        return made;
    }();
    return *kernels[std::size_t(std::clamp(reach, 1, maxBlurReach) - 1)];
}

const ImageKernel& halfSize() {
    // Output pixel i reads the corner shared by input pixels 2i and 2i + 1: one filtered sample
    // is the mean of the 2 × 2 block.
    static const ImageKernel& k = kernel("halfSize", R"(
vec4 halfSize(Sampler image) { return sampleImage(image, destCoord() * 2.0); }
)");
    return k;
}

const ImageKernel& blendWithMask() {
    // The mask's weight is dot(mask, weights): its luminance or its alpha.
    static const ImageKernel& k = kernel("blendWithMask", R"(
vec4 blendWithMask(Sampler foreground, Sampler background, Sampler mask, vec4 weights) {
    vec2 p = destCoord();
    float m = clamp(dot(sampleImage(mask, p), weights), 0.0, 1.0);
    return mix(sampleImage(background, p), sampleImage(foreground, p), m);
}
)",
                                         atPixels);
    return k;
}

const ImageKernel& colorControls() {
    // Saturation about the luma, then contrast about 0.5, then brightness; clamped to 0…1.
    static const ImageKernel& k = kernel("colorControls", withColourHelpers(R"(
vec4 colorControls(Sampler image, float saturation, float contrast, float brightness) {
    vec4 c = sampleImage(image, destCoord());
    vec3 s = filterColorControls(filterStraight(c), saturation, contrast, brightness);
    return vec4(s * c.a, c.a);
}
)"),
                                         atPixels);
    return k;
}

const ImageKernel& sepiaTone() {
    static const ImageKernel& k = kernel("sepiaTone", withColourHelpers(R"(
vec4 sepiaTone(Sampler image, float intensity) {
    vec4 c = sampleImage(image, destCoord());
    vec3 s = filterStraight(c);
    vec3 sepia = clamp(vec3(dot(s, vec3(0.393, 0.769, 0.189)), dot(s, vec3(0.349, 0.686, 0.168)),
                            dot(s, vec3(0.272, 0.534, 0.131))), 0.0, 1.0);
    return vec4(clamp(mix(s, sepia, intensity), 0.0, 1.0) * c.a, c.a);
}
)"),
                                         atPixels);
    return k;
}

const ImageKernel& colorPosterize() {
    // levels is a whole number of at least 2: channel values k / (levels − 1).
    static const ImageKernel& k = kernel("colorPosterize", withColourHelpers(R"(
vec4 colorPosterize(Sampler image, float levels) {
    vec4 c = sampleImage(image, destCoord());
    vec3 s = clamp(filterStraight(c), 0.0, 1.0);
    vec3 q = min(floor(s * levels), vec3(levels - 1.0)) / (levels - 1.0);
    return vec4(q * c.a, c.a);
}
)"),
                                         atPixels);
    return k;
}

const ImageKernel& thermal() {
    // Navy, blue, magenta, orange, pale yellow at luma 0, 1/4, 1/2, 3/4, 1; the stops' own
    // luma rises, so brighter input always reads hotter.
    static const ImageKernel& k = kernel("thermal", withColourHelpers(R"(
vec4 thermal(Sampler image) {
    const vec3 stops[5] = vec3[5](vec3(0.0, 0.0, 0.3), vec3(0.1, 0.1, 0.9), vec3(0.9, 0.1, 0.55),
                                  vec3(1.0, 0.55, 0.0), vec3(1.0, 1.0, 0.8));
    vec4 c = sampleImage(image, destCoord());
    float x = clamp(filterLuma(filterStraight(c)), 0.0, 1.0) * 4.0;
    int i = min(int(x), 3);
    return vec4(mix(stops[i], stops[i + 1], x - float(i)) * c.a, c.a);
}
)"),
                                         atPixels);
    return k;
}

const ImageKernel& edges() {
    // Sobel per channel of the premultiplied values, read clamped to the input's extent (so its
    // border is no edge), scaled to a gradient per pixel; opaque.
    static const ImageKernel& k = kernel("edges", R"(
vec4 edges(Sampler image, float intensity) {
    vec2 p = destCoord();
    vec4 e = samplerExtent(image);
    vec2 lo = e.xy + 0.5, hi = e.xy + e.zw - 0.5;
    vec3 s[9];
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            s[j * 3 + i] = sampleImage(image, clamp(p + vec2(i - 1, j - 1), lo, hi)).rgb;
        }
    }
    vec3 gx = (s[2] + 2.0 * s[5] + s[8]) - (s[0] + 2.0 * s[3] + s[6]);
    vec3 gy = (s[6] + 2.0 * s[7] + s[8]) - (s[0] + 2.0 * s[1] + s[2]);
    return vec4(clamp(sqrt(gx * gx + gy * gy) * 0.125 * intensity, 0.0, 1.0), 1.0);
}
)",
                                         atPixels);
    return k;
}

const ImageKernel& bloomCombine() {
    static const ImageKernel& k = kernel("bloomCombine", R"(
vec4 bloomCombine(Sampler image, Sampler glow, float intensity) {
    vec2 p = destCoord();
    return min(sampleImage(image, p) + intensity * sampleImage(glow, p), vec4(1.0));
}
)",
                                         atPixels);
    return k;
}

const ImageKernel& dotScreen() {
    // White dots on a grid of cells width pixels wide, turned by angle about center. Inside a
    // cell, g = the area of the disc about the cell's centre that reaches the pixel, clipped to
    // the cell: uniform over the cell, so the pixels with g below the luma cover exactly that
    // share of it. The edge is a ramp of width w in g (1 − sharpness, at least a pixel), whose
    // threshold t is chosen so that the mean coverage stays the luma, also near 0 and 1.
    static const ImageKernel& k = kernel("dotScreen", withColourHelpers(R"(
float dotArea(float d) {
    if (d <= 0.5) {
        return 3.14159265 * d * d;
    }
    if (d >= 0.70710678) {
        return 1.0;
    }
    return 3.14159265 * d * d - 4.0 * (d * d * acos(0.5 / d) - 0.5 * sqrt(d * d - 0.25));
}
vec4 dotScreen(Sampler image, vec2 center, float angle, float width, float sharpness) {
    vec2 p = destCoord();
    vec4 c = sampleImage(image, p);
    float l = clamp(filterLuma(filterStraight(c)), 0.0, 1.0);
    vec2 q = p - center;
    float cs = cos(angle), sn = sin(angle);
    vec2 cell = vec2(cs * q.x + sn * q.y, cs * q.y - sn * q.x) / width;
    float d = length(fract(cell) - 0.5);
    float g = dotArea(d);
    // dg per pixel is at most 2πd / width.
    float w = clamp(max(1.0 - sharpness, 6.2831853 * d / width), 1e-4, 1.0);
    float t = l < 0.5 * w ? sqrt(2.0 * w * l) - 0.5 * w
            : l > 1.0 - 0.5 * w ? 1.0 + 0.5 * w - sqrt(2.0 * w * (1.0 - l)) : l;
    float v = clamp((t - g) / w + 0.5, 0.0, 1.0);
    return vec4(vec3(v) * c.a, c.a);
}
)"),
                                         atPixels);
    return k;
}

const ImageKernel& kaleidoscope() {
    // Each wedge of 2π / count from angle holds the sector [angle, angle + π / count] and its
    // mirror image; reads are clamped to the input's extent, so the corners repeat its edge.
    static const ImageKernel& k = kernel("kaleidoscope", R"(
vec4 kaleidoscope(Sampler image, vec2 center, float count, float angle) {
    vec2 q = destCoord() - center;
    float r = length(q);
    vec2 source = center;
    if (r > 1e-6) {
        float wedge = 6.28318530718 / count;
        float t = mod(atan(q.y, q.x) - angle, wedge);
        t = min(t, wedge - t);
        source = center + r * vec2(cos(angle + t), sin(angle + t));
    }
    vec4 e = samplerExtent(image);
    return sampleImage(image, clamp(source, e.xy + 0.5, e.xy + e.zw - 0.5));
}
)");
    return k;
}

const ImageKernel& motionBlur(int taps) {
    static const std::array<const ImageKernel*, std::size(motionBlurTaps)> kernels = [] {
        std::array<const ImageKernel*, std::size(motionBlurTaps)> made{};
        for (std::size_t k = 0; k < made.size(); ++k) {
            std::string n = std::to_string(motionBlurTaps[k]);
            std::string name = "motionBlur_" + n;
            made[k] = &kernel(name.c_str(), "#define TAPS " + n + R"(
vec4 )" + name + R"((Sampler image, vec2 step) {
    vec2 p = destCoord() - 0.5 * float(TAPS - 1) * step;
    vec4 sum = vec4(0.0);
    for (int i = 0; i < TAPS; ++i) {
        sum += sampleImage(image, p + float(i) * step);
    }
    return sum / float(TAPS);
}
)");
        }
        return made;
    }();
    for (std::size_t k = 0; k < kernels.size(); ++k) {
        if (motionBlurTaps[k] >= taps) {
            return *kernels[k];
        }
    }
    return *kernels.back();
}

const ImageKernel& morphologyMaximum1D() {
    static const ImageKernel& k = kernel("morphologyMaximum1D", R"(
vec4 morphologyMaximum1D(Sampler image, vec2 step, vec4 offsets) {
    vec2 p = destCoord();
    vec4 m = sampleImage(image, p);
    for (int i = 0; i < 4; ++i) {
        vec2 d = offsets[i] * step;
        m = max(m, max(sampleImage(image, p + d), sampleImage(image, p - d)));
    }
    return m;
}
)",
                                         atPixels);
    return k;
}

const ImageKernel& areaReduce() {
    static const ImageKernel& k = kernel("areaReduce", R"(
vec4 areaReduce(Sampler image, vec2 origin, float scale) {
    vec2 first = origin + (destCoord() - 0.5) * 8.0 + 0.5;
    vec4 sum = vec4(0.0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            sum += sampleImage(image, first + vec2(float(x), float(y)));
        }
    }
    return sum * scale;
}
)",
                                         atPixels);
    return k;
}

const ImageKernel& colorCube() {
    // Texel (r, g + d × b) holds cell (r, g, b); the eight cells around the colour are read at
    // their texel centres and mixed.
    static const ImageKernel& k = kernel("colorCube", withColourHelpers(R"(
vec4 colorCubeCell(Sampler table, vec3 cell, float d) {
    return sampleImage(table, vec2(cell.r + 0.5, cell.g + d * cell.b + 0.5));
}
vec4 colorCube(Sampler image, Sampler table, float d) {
    vec4 c = sampleImage(image, destCoord());
    vec3 s = clamp(filterStraight(c), 0.0, 1.0) * (d - 1.0);
    vec3 i0 = floor(s);
    vec3 f = s - i0;
    vec3 i1 = min(i0 + 1.0, vec3(d - 1.0));
    vec4 c00 = mix(colorCubeCell(table, i0, d), colorCubeCell(table, vec3(i1.r, i0.g, i0.b), d), f.r);
    vec4 c10 = mix(colorCubeCell(table, vec3(i0.r, i1.g, i0.b), d),
                   colorCubeCell(table, vec3(i1.r, i1.g, i0.b), d), f.r);
    vec4 c01 = mix(colorCubeCell(table, vec3(i0.r, i0.g, i1.b), d),
                   colorCubeCell(table, vec3(i1.r, i0.g, i1.b), d), f.r);
    vec4 c11 = mix(colorCubeCell(table, vec3(i0.r, i1.g, i1.b), d), colorCubeCell(table, i1, d), f.r);
    vec4 t = mix(mix(c00, c10, f.g), mix(c01, c11, f.g), f.b);
    float a = clamp(t.a, 0.0, 1.0) * c.a;
    return vec4(clamp(t.rgb, 0.0, 1.0) * a, a);
}
)"),
                                         atPixels);
    return k;
}

const ImageKernel& linearGrade() {
    static const ImageKernel& k = kernel("linearGrade", withColourHelpers(R"(
vec3 gradeDecode(vec3 c) {
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}
vec3 gradeEncode(vec3 l) {
    return mix(l * 12.92, 1.055 * pow(l, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), l));
}
vec4 linearGrade(Sampler image, vec3 gainA, vec3 gainB, vec4 controls) {
    vec4 c = sampleImage(image, destCoord());
    vec3 s = clamp(filterStraight(c), 0.0, 1.0);
    s = clamp(gradeEncode(gradeDecode(s) * gainA), 0.0, 1.0);
    s = clamp(gradeEncode(gradeDecode(s) * gainB), 0.0, 1.0);
    if (controls.w > 0.5) {
        s = filterColorControls(s, controls.x, controls.y, controls.z);
    }
    return vec4(s * c.a, c.a);
}
)"),
                                         atPixels);
    return k;
}

const ImageKernel& dissolve() {
    static const ImageKernel& k = kernel("dissolve", R"(
vec4 dissolve(Sampler image, Sampler target, float time) {
    vec2 p = destCoord();
    return mix(sampleImage(image, p), sampleImage(target, p), time);
}
)");
    return k;
}

void prepareAll() {
    for (const ImageKernel* k :
         {&randomNoise(), &smoothLinearGradient(), &gaussianGradient(), &halfSize(),
          &blendWithMask(), &colorControls(), &sepiaTone(), &colorPosterize(), &thermal(), &edges(),
          &bloomCombine(), &dotScreen(), &kaleidoscope(), &morphologyMaximum1D(), &colorCube(),
          &linearGrade(), &dissolve(), &areaReduce()}) {
        k->prepare();
    }
    for (int reach = 1; reach <= maxBlurReach; ++reach) {
        gaussianBlur1D(reach).prepare();
    }
    for (int taps : motionBlurTaps) {
        motionBlur(taps).prepare();
    }
}

}  // namespace lumetra::BuiltinKernels
