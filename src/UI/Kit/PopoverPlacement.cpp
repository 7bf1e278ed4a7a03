#include "UI/Kit/PopoverPlacement.h"

#include <algorithm>

namespace lumetra {

namespace {

// start moved so that [start, start + length) lies inside [low, high); the low edge wins when the
// span is longer than the room.
double shiftInside(double start, double length, double low, double high) {
    return std::max(std::min(start, high - length), low);
}

}  // namespace

PopoverPlacement::Placed PopoverPlacement::below(const Rect& anchor, Size content,
                                                 const std::optional<Rect>& visibleArea) {
    const double width = content.width;
    const double tipX = anchor.x + anchor.width / 2;
    double x = tipX - width / 2;
    if (visibleArea) {
        x = shiftInside(x, width, visibleArea->minX(), visibleArea->maxX());
    }
    // The arrow stays clear of the rounded corners.
    const double inset = cornerRadius + arrowHalfWidth;
    const double arrowX =
        width > 2 * inset ? std::clamp(tipX - x, inset, width - inset) : width / 2;
    return {
        {x, anchor.y + anchor.height, width, content.height + arrowHeight}, arrowX, Side::below};
}

PopoverPlacement::Placed PopoverPlacement::above(const Rect& anchor, Size content,
                                                 const std::optional<Rect>& visibleArea) {
    // The same across; only the side of the control differs.
    Placed placed = below(anchor, content, visibleArea);
    placed.frame.y = anchor.y - placed.frame.height;
    placed.side = Side::above;
    return placed;
}

PopoverPlacement::Placed PopoverPlacement::place(const Rect& anchor, Size content,
                                                 const std::optional<Rect>& visibleArea,
                                                 Side preferred) {
    if (!visibleArea) {
        return preferred == Side::below ? below(anchor, content, visibleArea)
                                        : above(anchor, content, visibleArea);
    }
    const double height = content.height + arrowHeight;
    const double roomBelow = visibleArea->maxY() - anchor.maxY();
    const double roomAbove = anchor.minY() - visibleArea->minY();
    const bool fitsBelow = height <= roomBelow;
    const bool fitsAbove = height <= roomAbove;
    Side side = preferred;
    if (!(preferred == Side::below ? fitsBelow : fitsAbove)) {
        const bool fitsOther = preferred == Side::below ? fitsAbove : fitsBelow;
        if (fitsOther) {
            side = preferred == Side::below ? Side::above : Side::below;
        } else {
            side = roomBelow >= roomAbove ? Side::below : Side::above;
        }
    }
    Placed placed = side == Side::below ? below(anchor, content, visibleArea)
                                        : above(anchor, content, visibleArea);
    placed.frame.y = shiftInside(placed.frame.y, height, visibleArea->minY(), visibleArea->maxY());
    return placed;
}

Rect PopoverPlacement::menu(Point at, Size size, const std::optional<Rect>& visibleArea,
                            double anchorHeight) {
    Rect frame{at.x, at.y, size.width, size.height};
    if (!visibleArea) {
        return frame;
    }
    const Rect& area = *visibleArea;
    // Across: to the left of the point when it does not fit to its right.
    if (frame.maxX() > area.maxX() && at.x - size.width >= area.minX()) {
        frame.x = at.x - size.width;
    }
    // Down: above the point (and the anchor over it) when it does not fit below.
    const double upY = at.y - anchorHeight - size.height;
    if (frame.maxY() > area.maxY() && upY >= area.minY()) {
        frame.y = upY;
    }
    frame.x = shiftInside(frame.x, size.width, area.minX(), area.maxX());
    frame.y = shiftInside(frame.y, size.height, area.minY(), area.maxY());
    return frame;
}

}  // namespace lumetra
