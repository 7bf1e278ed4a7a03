#pragma once

// GLSL shared by every pass of the image layer. Internal to the image layer.

#include <string>
#include <string_view>

namespace lumetra::ImageShaders {

// Input slots of one pass (texture units 0 to maxFetches − 1).
inline constexpr int maxFetches = 12;
inline constexpr int maxClips = 4;
// Uniform block binding of the fetch records.
inline constexpr unsigned int fetchBlockBinding = 0;

// #version line, the fetch records and lumetraFetch, destCoord, sampleImage, samplerExtent.
std::string_view prelude();
// lumetraBlend(mode, source, background), the compositing formulas of BlendReference.h.
std::string_view blendFunctions();

std::string copyFragmentSource();
std::string compositeFragmentSource();

}  // namespace lumetra::ImageShaders
