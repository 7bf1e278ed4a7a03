#pragma once

#include <array>

namespace lumetra {

// The mask of a sideways strip whose edges fade only where content lies beyond them: four
// stops from the leading to the trailing edge, each opaque (content shown) or clear. Both edges
// allow one pixel of slack.
struct EdgeFadeMask {
    struct Stop {
        double location = 0;
        bool opaque = true;
        friend bool operator==(const Stop&, const Stop&) = default;
    };

    // contentMinX: the content's left edge in the strip, 0 at rest and negative once scrolled;
    // viewWidth: 0 while not yet known.
    static std::array<Stop, 4> stops(double fadeWidth, double contentMinX, double contentWidth,
                                     double viewWidth);
};

}  // namespace lumetra
