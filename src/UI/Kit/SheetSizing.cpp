/*
 * Fits a sheet's height to its host; with min 300 and a host of 310, 290 becomes 300.
 */
#include "UI/Kit/SheetSizing.h"

#include <algorithm>

namespace lumetra {

double SheetSizing::height(double preferred, double min, std::optional<double> hostContentHeight) {
    if (!hostContentHeight)
        return std::max(preferred, min);
    return std::max(min, std::min(*hostContentHeight - 20, preferred));
}

}  // namespace lumetra
