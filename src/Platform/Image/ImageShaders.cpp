/*
 * Writes the GLSL fragment source of image passes as strings. prelude joins the fixed
 * declarations, a fetch function for each input slot and the helpers that read slots by number;
 * copyFragmentSource and compositeFragmentSource append a main that calls those functions. What a
 * slot does (clips, clamp, matrix, exact read) is fixed in the text by its FetchShape, while the
 * numbers come from the uniform block at draw time, so passes of the same shapes can share one
 * source.
 */
#include "Platform/Image/ImageShaders.h"

#include <fmt/format.h>

namespace lumetra::ImageShaders {

namespace {

// The 12, the clip arrays of 4 and binding 0 repeat maxFetches, maxClips and fetchBlockBinding, so
// they change together. Under std140 a record takes 384 bytes: seven vectors (112), the matrix
// (64), the bias (16) and twelve clip vectors (192); data filled in for the block has to match.
// With a flip height of 100, a fragment at y 0.5 moves to 99.5 before the origin is added.
constexpr const char* header = R"(#version 450 core
#define LUMETRA_MAX_FETCHES 12
#define Sampler int
struct LumetraFetch {
    ivec4 info;        // kind (0 none, 1 texture, 2 constant), clip count, clamp, colour matrix
    vec4 toTexelX;     // texel.x = dot(toTexelX.xyz, vec3(p, 1)); w: factor on the result
    vec4 toTexelY;
    vec4 clampRect;    // texel space: minX, minY, maxX, maxY
    vec4 texelScale;   // 1 / width, 1 / height
    vec4 color;        // constant, premultiplied
    vec4 extent;       // working space: minX, minY, maxX, maxY
    mat4 colorMatrix;  // on straight colour
    vec4 colorBias;
    vec4 clipX[4];
    vec4 clipY[4];
    vec4 clipRect[4];
};
layout(std140, binding = 0) uniform LumetraFetches {
    LumetraFetch lumetraFetches[LUMETRA_MAX_FETCHES];
};
uniform sampler2D lumetraTextures[LUMETRA_MAX_FETCHES];
uniform vec2 lumetraOrigin;
uniform float lumetraFlipHeight;
layout(location = 0) out vec4 lumetraOut;

vec2 destCoord() {
    vec2 f = gl_FragCoord.xy;
    if (lumetraFlipHeight > 0.0) {
        f.y = lumetraFlipHeight - f.y;
    }
    return f + lumetraOrigin;
}

vec4 lumetraColorMatrix(vec4 color, mat4 m, vec4 bias) {
    vec4 s = color.a > 0.0 ? vec4(color.rgb / color.a, color.a) : vec4(0.0);
    s = m * s + bias;
    s.a = clamp(s.a, 0.0, 1.0);
    return vec4(s.rgb * s.a, s.a);
}
)";

std::string slotFetch(int slot, FetchShape shape) {
    std::string f = fmt::format("\nvec4 lumetraFetch{}(vec2 p) {{\n", slot);
    // An empty slot still gets a function, because sampleImage and main call slots by number.
    if (shape.kind == FetchShape::none) {
        return f + "    return vec4(0.0);\n}\n";
    }
    std::string record = fmt::format("lumetraFetches[{}]", slot);
    f += "    vec3 h = vec3(p, 1.0);\n";
    // A clip maps p into a space of its own, so it may be turned against the image. The test is
    // half-open: for a range of 0 to 10, 0 is inside and 10 outside, so rectangles that share an
    // edge don't both cover a point on it. The count must not exceed maxClips, the room in the
    // record.
    for (int k = 0; k < shape.clips; ++k) {
        f += fmt::format(
            "    {{\n        vec2 c = vec2(dot({0}.clipX[{1}].xyz, h), dot({0}.clipY[{1}].xyz, "
            "h));\n"
            "        vec4 r = {0}.clipRect[{1}];\n"
            "        if (c.x < r.x || c.y < r.y || c.x >= r.z || c.y >= r.w) return vec4(0.0);\n"
            "    }}\n",
            record, k);
    }
    if (shape.kind == FetchShape::constant) {
        f += fmt::format("    vec4 color = {}.color;\n", record);
    } else {
        f += fmt::format("    vec2 q = vec2(dot({0}.toTexelX.xyz, h), dot({0}.toTexelY.xyz, h));\n",
                         record);
        if (shape.clamp) {
            f += fmt::format("    q = clamp(q, {0}.clampRect.xy, {0}.clampRect.zw);\n", record);
        }
        // With toTexelX (1, 0, -8), p.x 10.5 gives q.x 2.5. The exact read floors that to texel 2;
        // the filtered one multiplies by 1 / width, since texture() takes normalised coordinates.
        if (shape.exact) {
            f += fmt::format(
                "    vec4 color = texelFetch(lumetraTextures[{}], ivec2(floor(q)), 0);\n", slot);
        } else {
            f += fmt::format(
                "    vec4 color = texture(lumetraTextures[{}], q * {}.texelScale.xy);\n", slot,
                record);
        }
    }
    // Runs before the factor, which would otherwise change the alpha that the matrix reads. A
    // clear texel still receives the bias, but a clipped point has already returned and stays
    // clear.
    if (shape.matrix) {
        f += fmt::format("    color = lumetraColorMatrix(color, {0}.colorMatrix, {0}.colorBias);\n",
                         record);
    }
    // A constant gets no factor here, so its colour must already include any.
    if (shape.kind == FetchShape::texture) {
        f += fmt::format("    color *= {}.toTexelX.w;\n", record);
    }
    return f + "    return color;\n}\n";
}

// The formulas of BlendReference.h, one function per CompositeMode.
constexpr const char* blendFunctions = R"(
vec3 lumetraSeparable(vec4 s, vec4 d, vec3 b) {
    return s.rgb * (1.0 - d.a) + d.rgb * (1.0 - s.a) + s.a * d.a * b;
}
float lumetraUnion(vec4 s, vec4 d) { return s.a + d.a - s.a * d.a; }
vec3 lumetraStraight(vec4 c) { return c.a > 0.0 ? c.rgb / c.a : vec3(0.0); }
float lumetraOverlayChannel(float cs, float cb) {
    return cb <= 0.5 ? 2.0 * cs * cb : 1.0 - 2.0 * (1.0 - cs) * (1.0 - cb);
}
float lumetraSoftLightChannel(float cs, float cb) {
    if (cs <= 0.5) {
        return cb - (1.0 - 2.0 * cs) * cb * (1.0 - cb);
    }
    float d = cb <= 0.25 ? ((16.0 * cb - 12.0) * cb + 4.0) * cb : sqrt(cb);
    return cb + (2.0 * cs - 1.0) * (d - cb);
}
vec4 lumetraBlend0(vec4 s, vec4 d) { return s + d * (1.0 - s.a); }
vec4 lumetraBlend1(vec4 s, vec4 d) { return s + d; }
vec4 lumetraBlend2(vec4 s, vec4 d) { return s + d - s * d; }
vec4 lumetraBlend3(vec4 s, vec4 d) {
    return vec4(lumetraSeparable(s, d, lumetraStraight(s) * lumetraStraight(d)), lumetraUnion(s, d));
}
vec4 lumetraBlend4(vec4 s, vec4 d) {
    vec3 cs = lumetraStraight(s), cb = lumetraStraight(d);
    vec3 b = vec3(lumetraOverlayChannel(cs.r, cb.r), lumetraOverlayChannel(cs.g, cb.g),
                  lumetraOverlayChannel(cs.b, cb.b));
    return vec4(lumetraSeparable(s, d, b), lumetraUnion(s, d));
}
vec4 lumetraBlend5(vec4 s, vec4 d) {
    vec3 cs = lumetraStraight(s), cb = lumetraStraight(d);
    vec3 b = vec3(lumetraSoftLightChannel(cs.r, cb.r), lumetraSoftLightChannel(cs.g, cb.g),
                  lumetraSoftLightChannel(cs.b, cb.b));
    return vec4(lumetraSeparable(s, d, b), lumetraUnion(s, d));
}
vec4 lumetraBlend6(vec4 s, vec4 d) {
    return vec4(lumetraSeparable(s, d, abs(lumetraStraight(s) - lumetraStraight(d))), lumetraUnion(s, d));
}
vec4 lumetraBlend7(vec4 s, vec4 d) {
    return vec4(lumetraSeparable(s, d, max(lumetraStraight(s), lumetraStraight(d))), lumetraUnion(s, d));
}
vec4 lumetraBlend8(vec4 s, vec4 d) { return min(s, d); }
vec4 lumetraBlend9(vec4 s, vec4 d) { return max(s, d); }
vec4 lumetraBlend10(vec4 s, vec4 d) { return s * d.a; }
)";

}  // namespace

std::string prelude(std::span<const std::uint8_t> slotShapes) {
    // The header goes first because #version has to precede all other GLSL but comments and white
    // space.
    std::string text = header;
    int slots = int(slotShapes.size());
    for (int i = 0; i < slots; ++i) {
        text += slotFetch(i, FetchShape::fromCode(slotShapes[std::size_t(i)]));
    }
    // Kernels pass their Sampler parameters on as constants; once inlined, the switch folds.
    text += "\nvec4 sampleImage(Sampler s, vec2 p) {\n    switch (s) {\n";
    for (int i = 0; i < slots; ++i) {
        text += fmt::format("        case {0}: return lumetraFetch{0}(p);\n", i);
    }
    // A sampler number without a slot reads as clear. samplerExtent turns the stored corners into
    // corner and size: 2, 3, 10, 8 becomes 2, 3, 8, 5.
    text += R"(    }
    return vec4(0.0);
}
vec4 samplerExtent(Sampler s) {
    vec4 e = lumetraFetches[s].extent;
    return vec4(e.xy, e.zw - e.xy);
}
)";
    return text;
}

std::string copyFragmentSource(std::uint8_t shape) {
    return prelude(std::span(&shape, 1)) +
           "\nvoid main() { lumetraOut = lumetraFetch0(destCoord()); }\n";
}

// slotShapes needs one entry for the background, one for each layer and one more for each masked
// layer. Two modes with masked {true, false} use slot 0 as background, 1 and 2 as the first layer
// and its mask, and 3 as the second layer. The number in lumetraBlendN is the enum value of the
// mode, so the enum and the GLSL functions must keep the same order.
std::string compositeFragmentSource(std::span<const CompositeMode> modes,
                                    std::span<const std::uint8_t> slotShapes,
                                    std::span<const bool> masked) {
    std::string text = prelude(slotShapes) + blendFunctions;
    text += "\nvoid main() {\n    vec2 p = destCoord();\n    vec4 result = lumetraFetch0(p);\n";
    std::size_t slot = 1;
    const auto none = [&](std::size_t k) {
        return FetchShape::fromCode(slotShapes[k]).kind == FetchShape::none;
    };
    for (std::size_t i = 0; i < modes.size(); ++i) {
        // masked may be shorter than modes or empty; layers past its end count as unmasked.
        const bool twoSlots = i < masked.size() && masked[i];
        // A layer that reads nothing here and leaves the background as it is takes no line.
        if (keepsBackgroundWhereClear(modes[i]) && (none(slot) || (twoSlots && none(slot + 1)))) {
            // The slots are stepped over even though nothing is drawn, or later layers would read
            // the wrong inputs.
            slot += twoSlots ? 2 : 1;
            continue;
        }
        if (twoSlots) {
            text += fmt::format(
                "    result = lumetraBlend{}(lumetraBlend{}(lumetraFetch{}(p), lumetraFetch{}(p)), "
                "result);\n",
                static_cast<int>(modes[i]), static_cast<int>(CompositeMode::sourceIn), slot,
                slot + 1);
            slot += 2;
        } else {
            text += fmt::format("    result = lumetraBlend{}(lumetraFetch{}(p), result);\n",
                                static_cast<int>(modes[i]), slot);
            slot += 1;
        }
    }
    text += "    lumetraOut = result;\n}\n";
    return text;
}

}  // namespace lumetra::ImageShaders
