#include "Platform/Image/ImageShaders.h"

namespace lumetra::ImageShaders {

std::string_view prelude() {
    return R"(#version 450 core
#define LUMETRA_MAX_FETCHES 12
#define Sampler int
struct LumetraFetch {
    ivec4 info;        // kind (0 none, 1 texture, 2 constant), clip count, clamp, colour matrix
    vec4 toTexelX;     // texel.x = dot(toTexelX.xyz, vec3(p, 1))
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

vec4 lumetraFetch(int i, vec2 p) {
    ivec4 info = lumetraFetches[i].info;
    if (info.x == 0) {
        return vec4(0.0);
    }
    vec3 h = vec3(p, 1.0);
    for (int k = 0; k < info.y; ++k) {
        vec2 c = vec2(dot(lumetraFetches[i].clipX[k].xyz, h), dot(lumetraFetches[i].clipY[k].xyz, h));
        vec4 r = lumetraFetches[i].clipRect[k];
        if (c.x < r.x || c.y < r.y || c.x >= r.z || c.y >= r.w) {
            return vec4(0.0);
        }
    }
    vec4 color;
    if (info.x == 2) {
        color = lumetraFetches[i].color;
    } else {
        vec2 q = vec2(dot(lumetraFetches[i].toTexelX.xyz, h), dot(lumetraFetches[i].toTexelY.xyz, h));
        if (info.z != 0) {
            q = clamp(q, lumetraFetches[i].clampRect.xy, lumetraFetches[i].clampRect.zw);
        }
        color = texture(lumetraTextures[i], q * lumetraFetches[i].texelScale.xy);
    }
    if (info.w != 0) {
        vec4 s = color.a > 0.0 ? vec4(color.rgb / color.a, color.a) : vec4(0.0);
        s = lumetraFetches[i].colorMatrix * s + lumetraFetches[i].colorBias;
        s.a = clamp(s.a, 0.0, 1.0);
        color = vec4(s.rgb * s.a, s.a);
    }
    return color;
}

vec4 sampleImage(Sampler s, vec2 p) { return lumetraFetch(s, p); }
vec4 samplerExtent(Sampler s) {
    vec4 e = lumetraFetches[s].extent;
    return vec4(e.xy, e.zw - e.xy);
}
)";
}

std::string_view blendFunctions() {
    return R"(
vec3 lumetraSeparable(vec4 s, vec4 d, vec3 b) {
    return s.rgb * (1.0 - d.a) + d.rgb * (1.0 - s.a) + s.a * d.a * b;
}
vec3 lumetraStraight(vec4 c) { return c.a > 0.0 ? c.rgb / c.a : vec3(0.0); }
float lumetraOverlay(float cs, float cb) {
    return cb <= 0.5 ? 2.0 * cs * cb : 1.0 - 2.0 * (1.0 - cs) * (1.0 - cb);
}
float lumetraSoftLight(float cs, float cb) {
    if (cs <= 0.5) {
        return cb - (1.0 - 2.0 * cs) * cb * (1.0 - cb);
    }
    float d = cb <= 0.25 ? ((16.0 * cb - 12.0) * cb + 4.0) * cb : sqrt(cb);
    return cb + (2.0 * cs - 1.0) * (d - cb);
}
vec4 lumetraBlend(int mode, vec4 s, vec4 d) {
    float alpha = s.a + d.a - s.a * d.a;
    vec3 cs = lumetraStraight(s);
    vec3 cb = lumetraStraight(d);
    switch (mode) {
        case 0: return s + d * (1.0 - s.a);
        case 1: return s + d;
        case 2: return s + d - s * d;
        case 3: return vec4(lumetraSeparable(s, d, cs * cb), alpha);
        case 4: return vec4(lumetraSeparable(s, d, vec3(lumetraOverlay(cs.r, cb.r),
                    lumetraOverlay(cs.g, cb.g), lumetraOverlay(cs.b, cb.b))), alpha);
        case 5: return vec4(lumetraSeparable(s, d, vec3(lumetraSoftLight(cs.r, cb.r),
                    lumetraSoftLight(cs.g, cb.g), lumetraSoftLight(cs.b, cb.b))), alpha);
        case 6: return vec4(lumetraSeparable(s, d, abs(cs - cb)), alpha);
        case 7: return vec4(lumetraSeparable(s, d, max(cs, cb)), alpha);
        case 8: return min(s, d);
        case 9: return max(s, d);
    }
    return s + d * (1.0 - s.a);
}
)";
}

std::string copyFragmentSource() {
    return std::string(prelude()) + R"(
void main() { lumetraOut = lumetraFetch(0, destCoord()); }
)";
}

std::string compositeFragmentSource() {
    return std::string(prelude()) + std::string(blendFunctions()) + R"(
uniform int lumetraLayerCount;
uniform int lumetraModes[LUMETRA_MAX_FETCHES];
void main() {
    vec2 p = destCoord();
    vec4 result = lumetraFetch(0, p);
    for (int i = 1; i < lumetraLayerCount; ++i) {
        result = lumetraBlend(lumetraModes[i], lumetraFetch(i, p), result);
    }
    lumetraOut = result;
}
)";
}

}  // namespace lumetra::ImageShaders
