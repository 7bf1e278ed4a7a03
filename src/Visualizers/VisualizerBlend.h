#pragma once

#include "Platform/Image/CompositeMode.h"
#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"

#include <optional>
#include <string_view>

namespace lumetra {

// How a visualizer's layer is composited over the picture. String values equal the case names.
enum class VisualizerBlend {
    sourceOver,
    additive,
    screen,
    multiply,
    overlay,
    softLight,
    difference,
    lighten,
};

std::string_view visualizerBlendName(VisualizerBlend blend);
// Exactly the eight case names; anything else (including other capitalisation) gives none.
std::optional<VisualizerBlend> visualizerBlendFromName(std::string_view name);
CompositeMode compositeMode(VisualizerBlend blend);

// The layer over `over` with the blend's compositing mode, cropped to extent.
Image composite(const Image& layer, const Image& over, VisualizerBlend blend, const Rect& extent);

}  // namespace lumetra
