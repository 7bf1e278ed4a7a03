/*
 * Fits the program picture into the inset panel area, then shifts it into panel coordinates.
 */
#include "UI/Preview/LivePreviewLayout.h"

#include "UI/Output/OutputAspectBox.h"

#include <algorithm>

namespace lumetra {

Rect LivePreviewLayout::programRect(const Size& panel, std::optional<double> ratio) {
    // A panel 10 wide would give -6, so the size stops at 0.
    const Size area{std::max(panel.width - 2 * programInset, 0.0),
                    std::max(panel.height - 2 * programInset, 0.0)};
    Rect box = outputAspectBox(area, ratio);
    // The free band lies below the picture.
    box.x += programInset;
    box.y = programInset;
    return box;
}

}  // namespace lumetra
