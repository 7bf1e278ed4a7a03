#pragma once

#include "Audio/ClockBus.h"

#include <cstdint>
#include <optional>

namespace lumetra {

// Beat arithmetic shared by the style context and the visualizer frame.
namespace BeatMath {

struct Interval {
    // Whole intervals elapsed.
    std::int64_t index = 0;
    // How far into the current interval, in [0, 1).
    double phase = 0;

    bool operator==(const Interval&) const = default;
};

// Tap-tempo position counted from the anchor: max(bpm, 1) × max(time − anchor, 0) / 60. A tempo
// that is not a number counts as 1, a time difference that is not a number as 0.
double tapTempoPosition(double bpm, double time, double beatAnchorTime);

// The frame's beat position: the tempo clock's while it is active (an outside or audio clock
// leads), else the tap-tempo position.
double position(const ClockSnapshot& clock, double bpm, double time, double beatAnchorTime);

// Triangle wave over each beat: 0 on the beat, 1 half-way; 0 when the position is not finite.
double pulse(double positionBeats);

// Which interval of `beats` beats the position is in; intervals shorter than 1/32 beat count
// as 1/32. None when the position is not finite or the index is beyond ±2^62.
std::optional<Interval> interval(double positionBeats, double beats);

// The frame's interval of `beats` beats; none while the clock is active but stopped.
std::optional<Interval> interval(const ClockSnapshot& clock, double bpm, double time,
                                 double beatAnchorTime, double beats);

}  // namespace BeatMath

}  // namespace lumetra
