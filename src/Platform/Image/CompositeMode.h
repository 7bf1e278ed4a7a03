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

// A transparent layer leaves the background exactly as it was, so a pass may leave the layer out
// where it is clear. Not so for sourceIn and minimum, which clear the background there, nor for
// maximum, which clears negative values.
inline constexpr bool keepsBackgroundWhereClear(CompositeMode mode) {
    return mode != CompositeMode::sourceIn && mode != CompositeMode::minimum &&
           mode != CompositeMode::maximum;
}

inline constexpr std::string_view compositeModeName(CompositeMode mode) {
    constexpr std::array<std::string_view, 11> names = {
        "sourceOver", "addition", "screen",  "multiply", "overlay", "softLight",
        "difference", "lighten",  "minimum", "maximum",  "sourceIn"};
    return names[static_cast<int>(mode)];
}

}  // namespace lumetra
