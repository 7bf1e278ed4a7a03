/*
 * Does the composition editor's layout and pointer maths in view coordinates with y downward.
 * aspectBox and pictureRect place the picture in the panel, and slotRect maps a slot's normalized
 * frame onto it. Hit tests turn the pointer back into the slot's unrotated space, and hitTest
 * walks the drawing order from the front. Drag then turns pointer travel into a new normalized
 * frame through moved or resized, returning it for the caller to apply.
 */
#include "UI/Compositions/CompositionEditorGeometry.h"

#include "Render/ProgramLayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumetra::CompositionEditorGeometry {

// Both sides must reach the threshold; position and rotation play no part.
bool isFullFrame(const CompositionSlot& slot) {
    return slot.frame.width >= fullFrameSize && slot.frame.height >= fullFrameSize;
}

// Fits the width first and falls back to the height, centring across but keeping to the top. A
// 1000 by 500 panel with inset 50 leaves 900 by 400; aspect 2 would need a height of 450, so the
// box is 800 by 400 at (100, 50).
Rect aspectBox(Size panel, std::optional<double> aspect, double inset) {
    const Rect area{inset, inset, std::max(0.0, panel.width - 2 * inset),
                    std::max(0.0, panel.height - 2 * inset)};
    if (!aspect || !(*aspect > 0) || area.isEmpty()) {
        return area;
    }
    double width = area.width;
    double height = width / *aspect;
    if (height > area.height) {
        height = area.height;
        width = height * *aspect;
    }
    return {area.x + (area.width - width) / 2, area.y, width, height};
}

Rect pictureRect(const Rect& viewBox, std::optional<Size> frameExtent, OutputFitMode fit) {
    if (!frameExtent || !(frameExtent->width > 0) || !(frameExtent->height > 0)) {
        return viewBox;
    }
    // The fit is worked out at the origin, then flipped and shifted into the view box. In a target
    // 100 high, a rectangle from 10 to 40 above the bottom starts 60 below the top.
    const Rect target{0, 0, viewBox.width, viewBox.height};
    const Rect placed =
        ProgramLayout::placedRect({0, 0, frameExtent->width, frameExtent->height}, target, fit);
    // The layout's origin is bottom-left.
    return {viewBox.x + placed.x, viewBox.y + (target.height - placed.maxY()), placed.width,
            placed.height};
}

Rect slotRect(const NormalizedRect& frame, const Rect& picture) {
    return {picture.x + frame.x * picture.width, picture.y + frame.y * picture.height,
            frame.width * picture.width, frame.height * picture.height};
}

namespace {

Point turned(Point p, Point centre, double degrees) {
    const double radians = degrees * std::numbers::pi / 180;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    const double dx = p.x - centre.x;
    const double dy = p.y - centre.y;
    // With y downward this turns clockwise on screen.
    return {centre.x + c * dx - s * dy, centre.y + s * dx + c * dy};
}

Point centreOf(const Rect& r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

}  // namespace

// Corners run from the slot's own top left through top right and bottom right to bottom left, and
// keep that order when rotated. Turning happens after scaling to the picture, so a slot stays
// rectangular on a picture that is not square.
std::array<Point, 4> slotCorners(const CompositionSlot& slot, const Rect& picture) {
    const Rect r = slotRect(slot.frame, picture);
    const Point c = centreOf(r);
    const double degrees = slot.rotationDegrees;
    return {turned({r.x, r.y}, c, degrees), turned({r.maxX(), r.y}, c, degrees),
            turned({r.maxX(), r.maxY()}, c, degrees), turned({r.x, r.maxY()}, c, degrees)};
}

// Undoes the rotation about the slot's centre and measures from its unrotated top left, so callers
// can test against a plain rectangle of the slot's width and height.
Point slotLocal(Point point, const CompositionSlot& slot, const Rect& picture) {
    const Rect r = slotRect(slot.frame, picture);
    const Point back = turned(point, centreOf(r), -slot.rotationDegrees);
    return {back.x - r.x, back.y - r.y};
}

// The right and bottom edges are excluded, so a slot of zero size is never hit.
bool hitsSlot(Point point, const CompositionSlot& slot, const Rect& picture) {
    const Rect r = slotRect(slot.frame, picture);
    const Point local = slotLocal(point, slot, picture);
    return local.x >= 0 && local.y >= 0 && local.x < r.width && local.y < r.height;
}

// The handle is a circle set in from the bottom right corner, and it turns with the slot. Squared
// distances spare a square root, and the rim counts as a hit.
bool hitsHandle(Point point, const CompositionSlot& slot, const Rect& picture) {
    if (isFullFrame(slot)) {
        return false;
    }
    const Rect r = slotRect(slot.frame, picture);
    const Point local = slotLocal(point, slot, picture);
    const double dx = local.x - (r.width - handleInset);
    const double dy = local.y - (r.height - handleInset);
    return dx * dx + dy * dy <= (handleDiameter / 2) * (handleDiameter / 2);
}

// Gives slot indices from back to front, with equal zIndex ordered by name and equal names left in
// slot order. Slots B at 1, C at 0 and A at 1 give 1, 2, 0.
std::vector<std::size_t> drawingOrder(const CameraComposition& composition) {
    std::vector<std::size_t> order(composition.slots.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto& sa = composition.slots[a];
        const auto& sb = composition.slots[b];
        if (sa.zIndex != sb.zIndex) {
            return sa.zIndex < sb.zIndex;
        }
        return sa.name < sb.name;
    });
    return order;
}

std::optional<Hit> hitTest(Point point, const CameraComposition& composition, const Rect& picture) {
    const auto order = drawingOrder(composition);
    // Walks backwards so that the frontmost slot under the pointer wins. The index returned refers
    // to composition.slots, not to the drawing order.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const auto& slot = composition.slots[*it];
        // The handle reaches past the slot's edge by half its width less its inset: none.
        if (hitsSlot(point, slot, picture)) {
            return Hit{*it, hitsHandle(point, slot, picture)};
        }
    }
    return std::nullopt;
}

// Converts view distances into fractions of the picture: 80 across a width of 800 adds 0.1. The
// picture's sides must not be zero, which Drag::moveTo checks, and the result is not clamped.
NormalizedRect moved(const NormalizedRect& origin, double dx, double dy, Size picture) {
    NormalizedRect frame = origin;
    frame.x = origin.x + dx / picture.width;
    frame.y = origin.y + dy / picture.height;
    return frame;
}

NormalizedRect resized(const NormalizedRect& origin, double dx, double dy, Size picture) {
    NormalizedRect frame = origin;
    frame.width = origin.width + dx / picture.width;
    frame.height = origin.height + dy / picture.height;
    return frame;
}

// The bar is 42 high, centred on y = 37. Below a panel width of 352 it stays 320 wide, so a panel
// of 300 puts its left edge at -10.
Rect topBarRect(Size panel) {
    const double width = std::max(panel.width - 32, 320.0);
    return {(panel.width - width) / 2, 37 - 21, width, 42};
}

Point inspectorCentre(Size panel) {
    const double h = panel.height;
    // The result is half the height but at least 210: a height of 800 gives 400, and 400 gives
    // 210.
    return {166, std::min(std::max(h - 150, 210.0), std::max(h / 2, 210.0))};
}

std::vector<double> gridLines(double length) {
    std::vector<double> lines;
    // Starts with a line at 0 and keeps one that lands exactly on length; a negative length gives
    // none.
    for (double at = 0; at <= length; at += gridStep) {
        lines.push_back(at);
    }
    return lines;
}

std::optional<NormalizedRect> Drag::moveTo(Point point, const NormalizedRect& current,
                                           Size picture) {
    const double dx = point.x - start_.x;
    const double dy = point.y - start_.y;
    // Until the pointer has travelled dragThreshold, the press changes nothing. Passing it fixes
    // the frame as the origin, so later calls ignore current and the drag goes on even if the
    // pointer comes back near its start.
    if (!origin_) {
        if (std::hypot(dx, dy) < dragThreshold) {
            return std::nullopt;
        }
        origin_ = current;
    }
    if (!(picture.width > 0) || !(picture.height > 0)) {
        return std::nullopt;
    }
    // The offset is the whole travel since the press, applied to the fixed origin, so repeated
    // moves do not add up rounding errors.
    return kind_ == Kind::move ? moved(*origin_, dx, dy, picture)
                               : resized(*origin_, dx, dy, picture);
}

}  // namespace lumetra::CompositionEditorGeometry
