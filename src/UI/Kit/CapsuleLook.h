#pragma once

#include "Platform/Image/Color.h"

#include <optional>

namespace lumetra {

// The on and off looks of the capsule buttons: fill, inner border (none when on) and the
// colour of text and icon.
struct CapsuleLook {
    Color fill;
    std::optional<Color> border;
    Color content;

    // The large show button of the header; activeColor fills it when on.
    static CapsuleLook headerAction(bool active, Color activeColor);
    // The small selectable chip.
    static CapsuleLook chip(bool selected);

    // The share of opacity a plain button keeps on its content while pressed.
    static constexpr double pressedContentOpacity = 0.6;
    // And while disabled.
    static constexpr double disabledContentOpacity = 0.4;

    friend bool operator==(const CapsuleLook&, const CapsuleLook&) = default;
};

}  // namespace lumetra
