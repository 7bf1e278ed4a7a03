#pragma once

// GLSL shared by every pass of the image layer. Internal to the image layer.

#include "Platform/Image/CompositeMode.h"

#include <cstdint>
#include <span>
#include <string>

namespace lumetra::ImageShaders {

// Input slots of one pass (texture units 0 to maxFetches − 1).
inline constexpr int maxFetches = 12;
inline constexpr int maxClips = 4;
// Uniform block binding of the fetch records.
inline constexpr unsigned int fetchBlockBinding = 0;

// How a pass reads one input; each slot's fetch function is specialised to it, so that a plain
// texture read costs about what a copy costs.
struct FetchShape {
    enum Kind : std::uint8_t { none = 0, texture = 1, constant = 2 };
    Kind kind = none;
    std::uint8_t clips = 0;
    bool clamp = false;
    bool matrix = false;
    // The texture is read at texel centres (a placement by whole texels, flipped or not, and
    // reads at pixel centres): texelFetch, no filtering.
    bool exact = false;

    std::uint8_t code() const {
        return std::uint8_t(kind | (clips << 2) | (clamp ? 32 : 0) | (matrix ? 64 : 0) |
                            (exact ? 128 : 0));
    }
    static FetchShape fromCode(std::uint8_t code) {
        return {Kind(code & 3), std::uint8_t((code >> 2) & 7), (code & 32) != 0, (code & 64) != 0,
                (code & 128) != 0};
    }
};

// #version line, the fetch records and, for each slot, lumetraFetchN(p) of its shape; then
// destCoord, sampleImage and samplerExtent. Slots read their record and texture unit through
// constant indices: on software rasterisers a dynamically indexed sampler costs far more than
// the sampling itself.
std::string prelude(std::span<const std::uint8_t> slotShapes);

std::string copyFragmentSource(std::uint8_t shape);
// A chain of composites in one pass: slot 0 is the background, then each layer in turn
// composited with its mode over the result so far; a masked layer takes two slots, the layer
// and its mask, drawn as the layer in (sourceIn) the mask.
std::string compositeFragmentSource(std::span<const CompositeMode> modes,
                                    std::span<const std::uint8_t> slotShapes,
                                    std::span<const bool> masked = {});

}  // namespace lumetra::ImageShaders
