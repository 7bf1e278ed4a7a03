#pragma once

// GLSL shared by every pass of the image layer. Internal to the image layer.

#include "Platform/Image/CompositeMode.h"

#include <span>
#include <string>

namespace lumetra::ImageShaders {

// Input slots of one pass (texture units 0 to maxFetches − 1).
inline constexpr int maxFetches = 12;
inline constexpr int maxClips = 4;
// Uniform block binding of the fetch records.
inline constexpr unsigned int fetchBlockBinding = 0;

// #version line, the fetch records and, for slots 0 to slots − 1, lumetraFetchN(p); then
// destCoord, sampleImage and samplerExtent. Each slot reads its own record and texture unit
// through constant indices: on software rasterisers a dynamically indexed sampler costs far
// more than the sampling itself.
std::string prelude(int slots);

std::string copyFragmentSource();
// A chain of composites in one pass: slot 0 is the background, slot i the layer composited
// with modes[i − 1] over the result so far.
std::string compositeFragmentSource(std::span<const CompositeMode> modes);

}  // namespace lumetra::ImageShaders
