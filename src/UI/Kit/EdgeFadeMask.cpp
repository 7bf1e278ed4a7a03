/*
 * Turns scroll position and widths into mask stops, clear at an edge only when content runs more
 * than a pixel past it.
 */
#include "UI/Kit/EdgeFadeMask.h"

#include <algorithm>

namespace lumetra {

std::array<EdgeFadeMask::Stop, 4> EdgeFadeMask::stops(double fadeWidth, double contentMinX,
                                                      double contentWidth, double viewWidth) {
    const bool fadesLeading = contentMinX < -1;
    const bool fadesTrailing = viewWidth > 0 && viewWidth + 1 < contentMinX + contentWidth;
    // Capped at half so the inner stops never cross: a 20 px fade gives 0.2 and 0.8 in a 100 px
    // strip, but 0.5 twice in a 30 px one.
    const double a = viewWidth > 0 ? std::min(fadeWidth / viewWidth, 0.5) : 0;
    return {Stop{0, !fadesLeading}, Stop{a, true}, Stop{1 - a, true}, Stop{1, !fadesTrailing}};
}

}  // namespace lumetra
