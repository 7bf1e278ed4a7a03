#pragma once

#include "Audio/AudioFrame.h"
#include "Audio/ClockBus.h"
#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"
#include "Styles/BeatMath.h"
#include "Styles/TriggerEnvelopes.h"
#include "Styles/UnitScale.h"

#include <optional>

namespace lumetra {

// What a visualizer sees of one frame; built by the pipeline once per visualizer per frame.
struct VisualizerFrame {
    // The picture so far: effects, styles and the layers of earlier visualizers.
    Image upstream;
    // The program picture's rectangle; layers are cropped to it.
    Rect extent;
    // Frame time of the pipeline's frame clock, seconds.
    double time = 0;
    double bpm = 120;
    std::optional<Image> personMask;
    TriggerEnvelopes triggers;
    ClockSnapshot clock;
    // Frame interval, seconds.
    double dt = 0;
    std::optional<AudioFrame> audio;
    // The pipeline's beat anchor in the time base of `time`.
    double beatAnchorTime = 0;

    // 0 on each beat, 1 half-way between, linear in between.
    double beatPulse() const {
        return BeatMath::pulse(BeatMath::position(clock, bpm, time, beatAnchorTime));
    }
    // The extent's width / 1920 (1 for an unusable width).
    double unitScale() const { return lumetra::unitScale(extent.width); }
};

}  // namespace lumetra
