/*
 * Sorts a copy of the widths and keeps the last index that fits: 640, 320, 1280 with 700 wanted
 * gives 1.
 */
#include "RoomFront/FrontMediaLink.h"

#include <algorithm>
#include <vector>

namespace lumetra {

int simulcastLayerFor(std::span<const int> widths, int width) {
    std::vector<int> sorted(widths.begin(), widths.end());
    std::ranges::sort(sorted);
    int chosen = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (sorted[i] <= width)
            chosen = int(i);
    }
    return chosen;
}

}  // namespace lumetra
