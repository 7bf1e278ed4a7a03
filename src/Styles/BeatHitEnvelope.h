#pragma once

#include "Styles/StyleContext.h"

namespace lumetra {

// The hit of the beat trigger styles: full at the first instant of every interval of
// `everyBeats` beats and falling to 0 by `duty` of the interval, with `curve` as the exponent
// of the fall (1 linear, above 1 a sharp hit). A function of the frame's beat position alone, so
// a skipped frame never leaves a hit on.
struct BeatHitEnvelope {
    // 0 without an interval (a stopped outside clock, no usable position) or for a value that is
    // not a number. A duty below 0.001 counts as 0.001, a curve below 0.05 as 0.05.
    static double at(const StyleContext& ctx, double everyBeats, double duty, double curve);
};

}  // namespace lumetra
