/*
 * Holds the C++ side of a kernel check: a picture that can be sampled on the CPU or uploaded as an
 * Image, and the comparison of a GPU render with a formula. A test typically renders the image,
 * picks pixels with spreadPixels, lets its formula sample the same picture and prints what
 * kernelMismatches returns through describe. The upload and the sampling read the same float
 * array, so both sides start from equal values.
 */
#include "TestSupport/KernelReference.h"

#include "TestSupport/GPUTestSupport.h"

#include <fmt/format.h>

#include <algorithm>

namespace lumetra::testing {

using glsl::vec2;
using glsl::vec4;

KernelPicture::KernelPicture(int width, int height, std::vector<float> rgba)
    : width_(width), height_(height), rgba_(std::move(rgba)) {}

vec4 KernelPicture::texel(int x, int y) const {
    // Clamping the indices repeats the border and also lets sample ask for x + 1 or y + 1 past the
    // last texel.
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    const float* p = &rgba_[(std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 4];
    return {p[0], p[1], p[2], p[3]};
}

vec4 KernelPicture::sample(vec2 p) const {
    // Moves to coordinates where texel centres are whole numbers: p.x = 2.25 gives u = 1.75, so
    // texels 1 and 2 are mixed with fx = 0.75. Anything left of 0.5 gives u = 0, the first texel
    // alone.
    float u = glsl::clamp(p.x, 0.5f, float(width_) - 0.5f) - 0.5f;
    float v = glsl::clamp(p.y, 0.5f, float(height_) - 0.5f) - 0.5f;
    int x = int(std::floor(u));
    int y = int(std::floor(v));
    float fx = u - float(x);
    float fy = v - float(y);
    auto lerp = [](vec4 a, vec4 b, float k) {
        return vec4{glsl::mix(a.x, b.x, k), glsl::mix(a.y, b.y, k), glsl::mix(a.z, b.z, k),
                    glsl::mix(a.w, b.w, k)};
    };
    return lerp(lerp(texel(x, y), texel(x + 1, y), fx),
                lerp(texel(x, y + 1), texel(x + 1, y + 1), fx), fy);
}

Image KernelPicture::image() const {
    return floatImage(width_, height_, rgba_);
}

const KernelPicture& kernelTestPicture() {
    static const KernelPicture picture = [] {
        const int w = 64, h = 36;
        std::vector<float> rgba;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                float fx = (float(x) + 0.5f) / float(w);
                float fy = (float(y) + 0.5f) / float(h);
                float c[3] = {0.05f + 0.85f * fx, 0.1f + 0.75f * fy, 0.6f - 0.4f * fx};
                float dim = x >= 40 ? 1.0f / 3 : 1.0f;
                // The distance is taken from the pixel centre, so pixel (18, 25) has d = 0 and
                // becomes pure white. At d = 2.5 the spot is 0.5 and its square moves each channel
                // a quarter of the way to 1.
                float d = std::hypot(float(x) + 0.5f - 18.5f, float(y) + 0.5f - 25.5f);
                float spot = std::max(0.0f, 1 - d / 5);
                for (float& v : c) {
                    v *= dim;
                    v += (1 - v) * spot * spot;
                }
                rgba.insert(rgba.end(), {c[0], c[1], c[2], 1.0f});
            }
        }
        return KernelPicture(w, h, std::move(rgba));
    }();
    return picture;
}

std::vector<KernelPixel> spreadPixels(int width, int height, int count) {
    std::vector<KernelPixel> pixels = {
        {0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}};
    // Steps prime to both sides, so the pixels fall on different rows and columns.
    for (int i = 0; int(pixels.size()) < count; ++i) {
        // At 64 × 36 the pixels after the corners are (5, 3), (42, 26) and (15, 13). The corners
        // are returned even when count is below four.
        pixels.push_back({(5 + 37 * i) % width, (3 + 23 * i) % height});
    }
    return pixels;
}

std::vector<KernelMismatch> kernelMismatches(std::span<const float> rendered, int width, int height,
                                             std::span<const KernelPixel> pixels,
                                             const KernelFormula& formula, float tolerance,
                                             float relative, float reach) {
    std::vector<KernelMismatch> mismatches;
    // A render of the wrong size is reported as one mismatch at (-1, -1), so it can't pass as an
    // empty list and no pixel is read out of range.
    if (rendered.size() != std::size_t(width) * std::size_t(height) * 4) {
        mismatches.push_back({{-1, -1}, {}, {}});
        return mismatches;
    }
    for (const KernelPixel& pixel : pixels) {
        const float* p =
            &rendered[(std::size_t(pixel.y) * std::size_t(width) + std::size_t(pixel.x)) * 4];
        const vec4 got{p[0], p[1], p[2], p[3]};
        auto matches = [&](vec4 want) {
            const float g[4] = {got.x, got.y, got.z, got.w};
            const float w[4] = {want.x, want.y, want.z, want.w};
            // The allowance grows with the formula's value: tolerance 0.01 and relative 0.02 allow
            // 0.02 around a wanted 0.5.
            for (int i = 0; i < 4; ++i) {
                // NaN compares false, so it never matches.
                if (!(std::fabs(g[i] - w[i]) <= tolerance + relative * std::fabs(w[i]))) {
                    return false;
                }
            }
            return true;
        };
        const vec2 centre{float(pixel.x) + 0.5f, float(pixel.y) + 0.5f};
        const vec4 want = formula(centre);
        bool passes = matches(want);
        // Tries the eight neighbouring points only after the centre failed. All four channels must
        // match at the same point; channels matching at different points don't count. The mismatch
        // still reports the value at the centre.
        for (int dx = -1; dx <= 1 && !passes; ++dx) {
            for (int dy = -1; dy <= 1 && !passes; ++dy) {
                passes = (dx || dy) && matches(formula(centre + vec2{dx * reach, dy * reach}));
            }
        }
        if (!passes) {
            mismatches.push_back({pixel, got, want});
        }
    }
    return mismatches;
}

std::string describe(std::span<const KernelMismatch> mismatches) {
    std::string text;
    for (std::size_t i = 0; i < mismatches.size() && i < 8; ++i) {
        const KernelMismatch& m = mismatches[i];
        text += fmt::format(
            "  ({}, {}): got ({:.4f}, {:.4f}, {:.4f}, {:.4f}), formula ({:.4f}, "
            "{:.4f}, {:.4f}, {:.4f})\n",
            m.pixel.x, m.pixel.y, m.got.x, m.got.y, m.got.z, m.got.w, m.want.x, m.want.y, m.want.z,
            m.want.w);
    }
    if (mismatches.size() > 8) {
        text += fmt::format("  and {} more\n", mismatches.size() - 8);
    }
    return text;
}

}  // namespace lumetra::testing
