/*
 * Turns a clock or a tapped tempo into a beat position, and a position into a triangle pulse or an
 * interval index with its phase. The functions keep no state, so equal inputs give equal results,
 * and they absorb values that are not finite.
 */
#include "Styles/BeatMath.h"

#include <algorithm>
#include <cmath>

namespace lumetra::BeatMath {

double tapTempoPosition(double bpm, double time, double beatAnchorTime) {
    // NaN needs its own test, since std::max(bpm, 1.0) would return it.
    const double tempo = std::isnan(bpm) ? 1.0 : std::max(bpm, 1.0);
    const double elapsed = time - beatAnchorTime;
    const double sinceAnchor = std::isnan(elapsed) ? 0.0 : std::max(elapsed, 0.0);
    // At 120 bpm, 3 seconds after the anchor give 6 beats.
    return tempo * sinceAnchor / 60.0;
}

double position(const ClockSnapshot& clock, double bpm, double time, double beatAnchorTime) {
    return clock.isActive ? clock.positionBeats : tapTempoPosition(bpm, time, beatAnchorTime);
}

double pulse(double positionBeats) {
    // floor() keeps f from going negative before the anchor: -0.25 gives 0.75.
    const double f = positionBeats - std::floor(positionBeats);
    // Catches the NaN of a position that is not finite, and a tiny negative position whose f
    // rounds up to 1.
    if (!(f < 1)) {
        return 0;
    }
    return f < 0.5 ? 2 * f : 2 * (1 - f);
}

std::optional<Interval> interval(double positionBeats, double beats) {
    if (!std::isfinite(positionBeats)) {
        return std::nullopt;
    }
    // A NaN length falls to the shortest interval as well.
    const double length = beats >= 1.0 / 32.0 ? beats : 1.0 / 32.0;
    // Position 5.5 with a length of 2 gives q = 2.75: index 2, phase 0.75.
    const double q = positionBeats / length;
    const double k = std::floor(q);
    // Keeps the cast to a 64-bit integer defined; an infinite q fails the test too.
    if (!(std::fabs(k) < 0x1p62)) {
        return std::nullopt;
    }
    double phase = q - k;
    // For a tiny negative q the subtraction can round to 1, outside the range of a phase.
    if (!(phase < 1)) {
        phase = 0;
    }
    return Interval{static_cast<std::int64_t>(k), phase};
}

std::optional<Interval> interval(const ClockSnapshot& clock, double bpm, double time,
                                 double beatAnchorTime, double beats) {
    // A stopped clock holds its position, which could otherwise freeze a hit on screen. An
    // inactive clock falls back to the tap tempo, whatever its playing flag says.
    if (clock.isActive && !clock.playing) {
        return std::nullopt;
    }
    return interval(position(clock, bpm, time, beatAnchorTime), beats);
}

}  // namespace lumetra::BeatMath
