#pragma once

#include <array>
#include <string_view>

namespace lumetra {

// How a layer (the source) is put over a background. Premultiplied device-RGB values throughout.
// The design's filter names: sourceOver "CISourceOverCompositing", addition
// "CIAdditionCompositing", screen "CIScreenBlendMode", multiply "CIMultiplyBlendMode", overlay
// "CIOverlayBlendMode", softLight "CISoftLightBlendMode", difference "CIDifferenceBlendMode",
// lighten "CILightenBlendMode", minimum "CIMinimumCompositing", maximum "CIMaximumCompositing",
// sourceIn "CISourceInCompositing" (the layer where the background is, by its alpha).
enum class CompositeMode {
    sourceOver,
    addition,
    screen,
    multiply,
    overlay,
    softLight,
    difference,
    lighten,
    minimum,
    maximum,
    sourceIn,
};

inline constexpr std::array<CompositeMode, 11> allCompositeModes = {
    CompositeMode::sourceOver, CompositeMode::addition, CompositeMode::screen,
    CompositeMode::multiply,   CompositeMode::overlay,  CompositeMode::softLight,
    CompositeMode::difference, CompositeMode::lighten,  CompositeMode::minimum,
    CompositeMode::maximum,    CompositeMode::sourceIn,
};

inline constexpr std::string_view compositeModeName(CompositeMode mode) {
    constexpr std::array<std::string_view, 11> names = {
        "sourceOver", "addition",   "screen",  "multiply", "overlay", "softLight",
        "difference", "lighten",    "minimum", "maximum",  "sourceIn"};
    return names[static_cast<int>(mode)];
}

}  // namespace lumetra
