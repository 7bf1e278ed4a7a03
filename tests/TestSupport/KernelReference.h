#pragma once

// A C++ stand-in for an image-layer kernel, to hold a GPU kernel against its formula written
// out in C++:
// - `glsl`: float vectors and the GLSL functions kernels use, computed in float as the GPU does;
// - `KernelPicture`: a small picture (premultiplied RGBA, bottom row first), sampled the way the
//   image layer samples a texture clamped to its extent (bilinear between texel centres, reads
//   outside repeating the border), and the same picture as an Image for the GPU;
// - `kernelTestPicture()`: 64 × 36 with gradients, a hard edge and a bright spot;
// - `kernelMismatches`: the pixels of a GPU render whose value the formula does not give.
//
// A formula is a function of the pixel centre c (origin bottom-left) that captures the kernel's
// other inputs. A pixel also passes when the formula takes its value within `reach` pixels of
// its centre: float rounding may put a pixel on either side of a threshold, a floor or a wrap,
// and there the two sides differ by far more than any tolerance.

#include "Platform/Image/Image.h"

#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace lumetra::testing {

namespace glsl {

struct vec2 {
    float x = 0, y = 0;
    vec2 yx() const { return {y, x}; }
};
struct vec3 {
    float x = 0, y = 0, z = 0;
};
struct vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    vec3 rgb() const { return {x, y, z}; }
};

inline vec2 operator+(vec2 a, vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline vec2 operator-(vec2 a, vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline vec2 operator*(vec2 a, vec2 b) {
    return {a.x * b.x, a.y * b.y};
}
inline vec2 operator/(vec2 a, vec2 b) {
    return {a.x / b.x, a.y / b.y};
}
inline vec2 operator+(vec2 a, float s) {
    return {a.x + s, a.y + s};
}
inline vec2 operator-(vec2 a, float s) {
    return {a.x - s, a.y - s};
}
inline vec2 operator*(vec2 a, float s) {
    return {a.x * s, a.y * s};
}
inline vec2 operator*(float s, vec2 a) {
    return a * s;
}
inline vec2 operator/(vec2 a, float s) {
    return {a.x / s, a.y / s};
}
inline vec2 operator-(vec2 a) {
    return {-a.x, -a.y};
}

inline vec3 operator+(vec3 a, vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline vec3 operator-(vec3 a, vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline vec3 operator*(vec3 a, vec3 b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
inline vec3 operator+(vec3 a, float s) {
    return {a.x + s, a.y + s, a.z + s};
}
inline vec3 operator+(float s, vec3 a) {
    return a + s;
}
inline vec3 operator*(vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline vec3 operator*(float s, vec3 a) {
    return a * s;
}
inline vec3 operator/(vec3 a, float s) {
    return {a.x / s, a.y / s, a.z / s};
}

inline vec4 operator+(vec4 a, vec4 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline vec4 operator*(vec4 a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}

inline vec3 splat(float s) {
    return {s, s, s};
}

inline float floor(float x) {
    return std::floor(x);
}
inline vec2 floor(vec2 v) {
    return {std::floor(v.x), std::floor(v.y)};
}
inline float fract(float x) {
    return x - std::floor(x);
}
inline vec2 fract(vec2 v) {
    return {fract(v.x), fract(v.y)};
}
// GLSL mod: x − y floor(x / y), the sign of y.
inline float mod(float x, float y) {
    return x - y * std::floor(x / y);
}
inline float clamp(float x, float lo, float hi) {
    return std::fmin(std::fmax(x, lo), hi);
}
inline vec3 clamp(vec3 v, float lo, float hi) {
    return {clamp(v.x, lo, hi), clamp(v.y, lo, hi), clamp(v.z, lo, hi)};
}
inline float sat(float x) {
    return clamp(x, 0, 1);
}
inline vec3 sat(vec3 v) {
    return clamp(v, 0, 1);
}
inline float mix(float a, float b, float k) {
    return a + (b - a) * k;
}
inline vec3 mix(vec3 a, vec3 b, float k) {
    return a + (b - a) * k;
}
inline float dot(vec2 a, vec2 b) {
    return a.x * b.x + a.y * b.y;
}
inline float dot(vec3 a, vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline float length(vec2 v) {
    return std::sqrt(dot(v, v));
}
inline vec2 normalize(vec2 v) {
    return v / length(v);
}
inline vec2 abs(vec2 v) {
    return {std::fabs(v.x), std::fabs(v.y)};
}
inline vec3 cos(vec3 v) {
    return {std::cos(v.x), std::cos(v.y), std::cos(v.z)};
}
inline vec3 pow(vec3 v, float e) {
    return {std::pow(v.x, e), std::pow(v.y, e), std::pow(v.z, e)};
}
// GLSL smoothstep, e0 < e1.
inline float smoothstep(float e0, float e1, float x) {
    float k = clamp((x - e0) / (e1 - e0), 0, 1);
    return k * k * (3 - 2 * k);
}
// Smoothstep for either order of edges (falling when e0 > e1), a step where they meet: the
// kernels' sstep.
inline float sstep(float e0, float e1, float x) {
    if (e0 == e1) {
        return x < e0 ? 0 : 1;
    }
    return smoothstep(e0, e1, x);
}
// GLSL step: 1 when x ≥ edge.
inline float step(float edge, float x) {
    return x >= edge ? 1 : 0;
}
inline float luma(vec3 c) {
    return dot(c, vec3{0.2126f, 0.7152f, 0.0722f});
}
inline vec2 direction(float angle) {
    return {std::cos(angle), std::sin(angle)};
}

}  // namespace glsl

class KernelPicture {
public:
    // Premultiplied RGBA, bottom row first.
    KernelPicture(int width, int height, std::vector<float> rgba);

    int width() const { return width_; }
    int height() const { return height_; }
    glsl::vec4 texel(int x, int y) const;
    // Bilinear between texel centres (at whole pixels + 0.5), clamped to the extent.
    glsl::vec4 sample(glsl::vec2 p) const;
    // An RGBA32F texture at the origin.
    Image image() const;

private:
    int width_;
    int height_;
    std::vector<float> rgba_;
};

// 64 × 36, opaque: red rising to the right, green to the top, blue falling to the right, the
// part right of x = 40 three times darker (a hard vertical edge) and a near-white spot of
// radius 5 about (18.5, 25.5). Its luma runs from about 0.03 to 1.
const KernelPicture& kernelTestPicture();

struct KernelPixel {
    int x = 0;
    int y = 0;
};

// `count` pixels spread over a width × height picture, its four corners among them.
std::vector<KernelPixel> spreadPixels(int width, int height, int count);

using KernelFormula = std::function<glsl::vec4(glsl::vec2 c)>;

// The numbers a kernel look of six values takes after its images: the values, the frame's
// width and height, the time and the beat pulse.
struct KernelInputs {
    std::array<float, 6> values{};
    float width = 0;
    float height = 0;
    float time = 0;
    float beat = 0;
};

struct KernelMismatch {
    KernelPixel pixel;
    glsl::vec4 got;
    glsl::vec4 want;
};

// The pixels of `rendered` (float RGBA, premultiplied, bottom row first, width × height) whose
// four channels differ from the formula at their centre by more than tolerance + relative × the
// formula's value, and also at every point (±reach, ±reach, 0) away.
std::vector<KernelMismatch> kernelMismatches(std::span<const float> rendered, int width, int height,
                                             std::span<const KernelPixel> pixels,
                                             const KernelFormula& formula, float tolerance,
                                             float relative = 0, float reach = 0.01f);

// The first mismatches, one a line, for a failure message.
std::string describe(std::span<const KernelMismatch> mismatches);

}  // namespace lumetra::testing
