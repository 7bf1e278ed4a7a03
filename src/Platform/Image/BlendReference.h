#pragma once

#include "Platform/Image/CompositeMode.h"

#include <algorithm>
#include <array>
#include <cmath>

// The C++ reference of the compositing formulas, the one the GPU results are checked against.
// Colours are premultiplied RGBA. Separable modes follow
//   result = S·(1 − Da) + D·(1 − Sa) + Sa·Da·B(S/Sa, D/Da),  alpha = Sa + Da − Sa·Da
// with S the layer and D the background; the shaders in ImageShaders.cpp use the same formulas.
namespace lumetra::BlendReference {

struct RGBA {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const RGBA&, const RGBA&) = default;
};

// B(cs, cb) of a separable mode on straight colours.
inline float overlayChannel(float cs, float cb) {
    return cb <= 0.5f ? 2 * cs * cb : 1 - 2 * (1 - cs) * (1 - cb);
}
inline float softLightChannel(float cs, float cb) {
    if (cs <= 0.5f) {
        return cb - (1 - 2 * cs) * cb * (1 - cb);
    }
    float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
    return cb + (2 * cs - 1) * (d - cb);
}

template <typename B>
inline RGBA separable(RGBA s, RGBA d, B blendChannel) {
    auto channel = [&](float sc, float dc) {
        float cs = s.a > 0 ? sc / s.a : 0, cb = d.a > 0 ? dc / d.a : 0;
        return sc * (1 - d.a) + dc * (1 - s.a) + s.a * d.a * blendChannel(cs, cb);
    };
    return {channel(s.r, d.r), channel(s.g, d.g), channel(s.b, d.b), s.a + d.a - s.a * d.a};
}

template <typename F>
inline RGBA perComponent(RGBA s, RGBA d, F f) {
    return {f(s.r, d.r), f(s.g, d.g), f(s.b, d.b), f(s.a, d.a)};
}

using Function = RGBA (*)(RGBA source, RGBA background);

// Indexed by CompositeMode.
inline constexpr std::array<Function, 11> table = {
    // sourceOver
    [](RGBA s, RGBA d) {
        return perComponent(s, d, [a = s.a](float x, float y) { return x + y * (1 - a); });
    },
    // addition
    [](RGBA s, RGBA d) { return perComponent(s, d, [](float x, float y) { return x + y; }); },
    // screen
    [](RGBA s, RGBA d) {
        return perComponent(s, d, [](float x, float y) { return x + y - x * y; });
    },
    // multiply
    [](RGBA s, RGBA d) { return separable(s, d, [](float cs, float cb) { return cs * cb; }); },
    // overlay
    [](RGBA s, RGBA d) { return separable(s, d, overlayChannel); },
    // softLight
    [](RGBA s, RGBA d) { return separable(s, d, softLightChannel); },
    // difference
    [](RGBA s, RGBA d) {
        return separable(s, d, [](float cs, float cb) { return std::abs(cs - cb); });
    },
    // lighten
    [](RGBA s, RGBA d) {
        return separable(s, d, [](float cs, float cb) { return std::max(cs, cb); });
    },
    // minimum
    [](RGBA s, RGBA d) {
        return perComponent(s, d, [](float x, float y) { return std::min(x, y); });
    },
    // maximum
    [](RGBA s, RGBA d) {
        return perComponent(s, d, [](float x, float y) { return std::max(x, y); });
    },
    // sourceIn
    [](RGBA s, RGBA d) {
        return perComponent(s, d, [a = d.a](float x, float) { return x * a; });
    },
};

inline RGBA blend(CompositeMode mode, RGBA source, RGBA background) {
    return table[static_cast<int>(mode)](source, background);
}

// Clamped to 0…1 and quantised as an RGBA8 target stores it.
inline std::array<int, 4> toRGBA8(RGBA c) {
    auto q = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return {q(c.r), q(c.g), q(c.b), q(c.a)};
}

}  // namespace lumetra::BlendReference
