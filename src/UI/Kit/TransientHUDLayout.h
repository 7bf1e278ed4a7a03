#pragma once

#include "Platform/Image/Geometry.h"

#include <optional>

namespace lumetra {

// Where the floating confirmation goes. The panel is its label with 18 px either side and 9 above
// and below; it sits horizontally centred on the screen's visible area, its bottom edge 15 % of
// that area's height above the area's bottom. Coordinates here grow downward, as on screen.
struct TransientHUDLayout {
    static constexpr double horizontalInset = 18;
    static constexpr double verticalInset = 9;

    static Size panelSize(Size label);
    // The label's top-left corner in the panel: vertically centred.
    static Point labelOrigin(Size panel, Size label);
    // The panel's top-left corner on the visible area; with no screen it stays at (0, 0).
    static Point panelOrigin(Size panel, const std::optional<Rect>& visibleArea);
};

}  // namespace lumetra
