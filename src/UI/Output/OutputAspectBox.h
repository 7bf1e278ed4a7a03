#pragma once

#include "Platform/Image/Geometry.h"

#include <optional>

namespace lumetra {

// Where the output window puts its program view: the largest rectangle of the ratio (width
// over height) that fits the area, centred; the whole area without a ratio (source).
inline Rect outputAspectBox(const Size& area, std::optional<double> ratio) {
    if (!ratio || !(*ratio > 0) || !(area.width > 0) || !(area.height > 0)) {
        return {0, 0, area.width, area.height};
    }
    double w = area.width;
    double h = w / *ratio;
    if (h > area.height) {
        h = area.height;
        w = h * *ratio;
    }
    return {(area.width - w) / 2, (area.height - h) / 2, w, h};
}

}  // namespace lumetra
