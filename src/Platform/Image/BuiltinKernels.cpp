#include "Platform/Image/BuiltinKernels.h"

namespace lumetra::BuiltinKernels {

namespace {

const ImageKernel& kernel(const char* name, const char* source) {
    // Callers keep one static per kernel; this only builds the value.
    return *new ImageKernel(*ImageKernel::make(name, source));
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

const ImageKernel& gaussianBlur1D() {
    // One direction of the separable blur; direction is (1, 0) or (0, 1).
    static const ImageKernel& k = kernel("gaussianBlur1D", R"(
vec4 gaussianBlur1D(Sampler image, float sigma, vec2 direction) {
    vec2 p = destCoord();
    int reach = int(ceil(3.0 * sigma));
    float k = -0.5 / (sigma * sigma);
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int i = -reach; i <= reach; ++i) {
        float w = exp(k * float(i * i));
        sum += w * sampleImage(image, p + float(i) * direction);
        total += w;
    }
    return sum / total;
}
)");
    return k;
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
)");
    return k;
}

void prepareAll() {
    for (const ImageKernel* k : {&randomNoise(), &smoothLinearGradient(), &gaussianGradient(),
                                 &gaussianBlur1D(), &halfSize(), &blendWithMask()}) {
        k->prepare();
    }
}

}  // namespace lumetra::BuiltinKernels
