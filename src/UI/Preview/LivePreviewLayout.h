#pragma once

#include "Platform/Image/Geometry.h"

#include <optional>

namespace lumetra {

// Where the live preview puts its layers, in the panel's coordinates (origin top-left). Pure.
struct LivePreviewLayout {
    static constexpr double programInset = 8;
    static constexpr double chromeInset = 20;
    static constexpr double placeholderTopInset = 58;
    static constexpr double placeholderBottomInset = 130;

    // The program view: the largest box of the ratio (width over height) inside the panel less
    // the inset, centred across and at the top; the whole inset area without a ratio.
    static Rect programRect(const Size& panel, std::optional<double> ratio);
};

}  // namespace lumetra
