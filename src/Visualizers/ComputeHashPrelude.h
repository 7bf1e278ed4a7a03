#pragma once

#include <cstdint>
#include <string_view>

namespace lumetra {

// The integer hash shared by the compute visualizers' shaders, as GLSL text to join into a
// source (between its head and its kernels) and as the same functions in C++, which give
// exactly the GPU's values: all arithmetic is on 32-bit unsigned integers, wrapping.
namespace ComputeHashPrelude {

// Defines svHashMix(uint), svHashBits(float) and hash21(vec2).
std::string_view metalSource();

// Defines vnoise(vec2), value noise over the corners' hash21 with a smoothstep blend, for
// whichever hash21 the source has defined before it (this prelude's, or a sine hash).
std::string_view valueNoiseSource();

constexpr std::uint32_t svHashMix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// The bits of v, with −0 taken as +0.
std::uint32_t svHashBits(float v);

// A value in [0, 1) with 24 random bits.
float hash21(float x, float y);

}  // namespace ComputeHashPrelude

}  // namespace lumetra
