#pragma once

#include "Media/MediaFixtures.h"
#include "Styles/Tunable.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/TunableTesting.h"
#include "Visualizers/VisualizerFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

namespace lumetra::testing {

inline VisualizerFrame frameAt(double time, Rect extent) {
    VisualizerFrame frame;
    frame.time = time;
    frame.extent = extent;
    frame.upstream = Image::constantColor(Color::black()).cropped(extent);
    return frame;
}

// One pixel of an image, (x, y) from the bottom-left.
inline std::array<int, 4> pixelOf(const Image& image, double x, double y) {
    const auto rgba = renderRGBA8(image, {x, y, 1, 1});
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// The frame index a layer shows at the centre of extent; -1 for no layer or no index colour.
inline int shownIndex(const std::optional<Image>& layer, const Rect& extent) {
    if (!layer) {
        return -1;
    }
    const auto p = pixelOf(*layer, extent.x + extent.width / 2, extent.y + extent.height / 2);
    return p[3] < 250 ? -1 : indexOfColor(p[0], p[1]);
}

}  // namespace lumetra::testing
