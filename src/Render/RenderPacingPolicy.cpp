/*
 * Picks the drawing pace by priority: motion draws continuously, otherwise a program with content
 * waits for new frames, and an empty one draws only while its output is recorded.
 */
#include "Render/RenderPacingPolicy.h"

namespace lumetra {

RenderPacingPolicy::Decision RenderPacingPolicy::decision(const Inputs& inputs) {
    Decision base = inputs.overloadedAtFloor ? Decision::continuous30 : Decision::continuous60;
    bool moving = inputs.hasTimeAnimatedContent || inputs.transitionInFlight;
    if (moving) {
        return base;
    }
    if (!inputs.programEmpty) {
        return Decision::onNewFrame;
    }
    return inputs.outputRecordingActive ? base : Decision::paused;
}

}  // namespace lumetra
