#pragma once

#include "Audio/AudioFrame.h"
#include "Audio/ClockBus.h"
#include "Platform/Image/Image.h"
#include "Styles/BeatMath.h"
#include "Styles/TriggerEnvelopes.h"

#include <optional>

namespace lumetra {

// What a style or effect sees of one frame. Built per composed frame by the pipeline (and by
// code that runs a look on its own); a value, safe to pass to any thread.
struct StyleContext {
    // Pipeline time of the frame, seconds.
    double time = 0;
    // The pipeline's own tempo (tap tempo, control hub, restored state).
    double bpm = 120;
    // Pipeline time of the last tap-tempo anchor, seconds.
    double beatAnchorTime = 0;
    // The person mask as far as the frame has got.
    std::optional<Image> personMask;
    TriggerEnvelopes triggers;
    ClockSnapshot clock;
    // Seconds since the previous composed frame.
    double dt = 0;
    // Working width / 1920: multiply resolution-independent sizes by it.
    double unitScale = 1;
    std::optional<AudioFrame> audio;

    // 0 on the beat, 1 half-way between beats. Follows an active clock even when it is stopped.
    double beatPulse() const {
        return BeatMath::pulse(BeatMath::position(clock, bpm, time, beatAnchorTime));
    }
    // Which interval of `beats` beats the frame is in; none while an active clock is stopped.
    std::optional<BeatMath::Interval> beatInterval(double beats) const {
        return BeatMath::interval(clock, bpm, time, beatAnchorTime, beats);
    }
};

}  // namespace lumetra
