/*
 * Turns a label's size into panel geometry: the panel's size comes first, since both origins are
 * computed from it.
 */
#include "UI/Kit/TransientHUDLayout.h"

namespace lumetra {

Size TransientHUDLayout::panelSize(Size label) {
    return {label.width + 2 * horizontalInset, label.height + 2 * verticalInset};
}

Point TransientHUDLayout::labelOrigin(Size panel, Size label) {
    return {horizontalInset, (panel.height - label.height) / 2};
}

Point TransientHUDLayout::panelOrigin(Size panel, const std::optional<Rect>& visibleArea) {
    if (!visibleArea) {
        return {0, 0};
    }
    const Rect& area = *visibleArea;
    // An area at y 0 of height 1000 gives 850, so a panel 40 high starts at 810.
    const double bottom = area.y + area.height - 0.15 * area.height;
    return {area.x + (area.width - panel.width) / 2, bottom - panel.height};
}

}  // namespace lumetra
