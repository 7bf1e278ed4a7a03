/*
 * Keeps one hash in two languages, GLSL text and C++, so a change to a constant or shift belongs
 * in both.
 */
#include "Visualizers/ComputeHashPrelude.h"

#include <bit>

namespace lumetra::ComputeHashPrelude {

std::string_view metalSource() {
    return R"(
uint svHashMix(uint h) {
    h ^= h >> 16u;
    h *= 0x7feb352du;
    h ^= h >> 15u;
    h *= 0x846ca68bu;
    h ^= h >> 16u;
    return h;
}

uint svHashBits(float v) {
    uint bits = floatBitsToUint(v);
    return bits == 0x80000000u ? 0u : bits;
}

float hash21(vec2 p) {
    uint h = svHashMix(svHashBits(p.x) + 0x9e3779b9u);
    h = svHashMix(h ^ (svHashBits(p.y) + 0x85ebca6bu));
    return float(h >> 8u) * (1.0 / 16777216.0);
}
)";
}

std::string_view valueNoiseSource() {
    return R"(
float vnoise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    float a = hash21(i);
    float b = hash21(i + vec2(1.0, 0.0));
    float c = hash21(i + vec2(0.0, 1.0));
    float d = hash21(i + vec2(1.0, 1.0));
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}
)";
}

// The two zeros compare equal but differ in bits, so without this one lattice point could hash two
// ways.
std::uint32_t svHashBits(float v) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    return bits == 0x80000000u ? 0u : bits;
}

float hash21(float x, float y) {
    // svHashMix(0) is 0; the added constant keeps a zero coordinate from leaving the state at
    // zero.
    std::uint32_t h = svHashMix(svHashBits(x) + 0x9e3779b9u);
    h = svHashMix(h ^ (svHashBits(y) + 0x85ebca6bu));
    // Dropping 8 bits leaves 24, which a float holds exactly, so the largest result is
    // 16777215/16777216, below 1.
    return float(h >> 8) * (1.0f / 16777216.0f);
}

}  // namespace lumetra::ComputeHashPrelude
