/*
 * Measures the phase of the current beat interval against the duty and raises what is left of the
 * hit to the curve, giving a strength from 0 to 1.
 */
#include "Styles/BeatHitEnvelope.h"

#include "Styles/StyleSupport.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

double BeatHitEnvelope::at(const StyleContext& ctx, double everyBeats, double duty, double curve) {
    if (!StyleSupport::finite({everyBeats, duty, curve})) {
        return 0;
    }
    auto interval = ctx.beatInterval(everyBeats);
    if (!interval) {
        return 0;
    }
    // The floor keeps the division by d below defined.
    double d = duty < 0.001 ? 0.001 : duty;
    double p = interval->phase;
    if (p >= d) {
        return 0;
    }
    // With duty 0.2, phase 0.05 and curve 2 the hit is (1 - 0.25)^2 = 0.5625.
    return std::pow(std::max(1 - p / d, 0.0), std::max(curve, 0.05));
}

}  // namespace lumetra
