#pragma once

namespace lumetra {

// The per-frame weight of a feedback history, so that with feedback 1 the history fades to 1/e
// in decayTime seconds whatever the frame rate.
namespace FeedbackGain {

// feedback × e^(−dt / decayTime), in 0 to 1. feedback counts within (0, 1], anything else as
// 0; dt is limited to 0 to 0.25 s (1/60 s when not finite); decayTime to at least 0.001 s (1 s
// when not finite).
float history(double decayTime, double dt, double feedback);

}  // namespace FeedbackGain

}  // namespace lumetra
