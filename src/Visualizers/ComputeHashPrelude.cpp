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

std::uint32_t svHashBits(float v) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    return bits == 0x80000000u ? 0u : bits;
}

float hash21(float x, float y) {
    std::uint32_t h = svHashMix(svHashBits(x) + 0x9e3779b9u);
    h = svHashMix(h ^ (svHashBits(y) + 0x85ebca6bu));
    return float(h >> 8) * (1.0f / 16777216.0f);
}

}  // namespace lumetra::ComputeHashPrelude
