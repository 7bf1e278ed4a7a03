#pragma once

#include <array>
#include <string_view>

namespace lumetra {

// How a layer (the source) is put over a background. Premultiplied device-RGB values throughout.
// The design's filter names: sourceOver "CISourceOverCompositing", addition
// "CIAdditionCompositing", screen "CIScreenBlendMode", multiply "CIMultiplyBlendMode", overlay
// "CIOverlayBlendMode", softLight "CISoftLightBlendMode", difference "CIDifferenceBlendMode",
// lighten "CILightenBlendMode", minimum "CIMinimumCompositing", maximum "CIMaximumCompositing".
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
};

inline constexpr std::array<CompositeMode, 10> allCompositeModes = {
    CompositeMode::sourceOver, CompositeMode::addition, CompositeMode::screen,
    CompositeMode::multiply,   CompositeMode::overlay,  CompositeMode::softLight,
    CompositeMode::difference, CompositeMode::lighten,  CompositeMode::minimum,
    CompositeMode::maximum,
};

inline constexpr std::string_view compositeModeName(CompositeMode mode) {
    constexpr std::array<std::string_view, 10> names = {
        "sourceOver", "addition",   "screen",  "multiply", "overlay",
        "softLight",  "difference", "lighten", "minimum",  "maximum"};
    return names[static_cast<int>(mode)];
}

}  // namespace lumetra
