#include "UI/Kit/PopoverPlacement.h"

#include <algorithm>

namespace lumetra {

PopoverPlacement::Placed PopoverPlacement::below(const Rect& anchor, Size content,
                                                 const std::optional<Rect>& visibleArea) {
    const double width = content.width;
    const double tipX = anchor.x + anchor.width / 2;
    double x = tipX - width / 2;
    if (visibleArea) {
        // The right edge first, so a popover wider than the area keeps its left edge inside.
        x = std::min(x, visibleArea->x + visibleArea->width - width);
        x = std::max(x, visibleArea->x);
    }
    // The arrow stays clear of the rounded corners.
    const double inset = cornerRadius + arrowHalfWidth;
    const double arrowX =
        width > 2 * inset ? std::clamp(tipX - x, inset, width - inset) : width / 2;
    return {{x, anchor.y + anchor.height, width, content.height + arrowHeight}, arrowX};
}

PopoverPlacement::Placed PopoverPlacement::above(const Rect& anchor, Size content,
                                                 const std::optional<Rect>& visibleArea) {
    // The same across; only the side of the control differs.
    Placed placed = below(anchor, content, visibleArea);
    placed.frame.y = anchor.y - placed.frame.height;
    return placed;
}

}  // namespace lumetra
