#pragma once

#include <cstdint>

namespace lumetra {

// How the program view paces its drawing, from a few facts about the program.
struct RenderPacingPolicy {
    struct Inputs {
        bool hasTimeAnimatedContent = false;
        bool transitionInFlight = false;
        bool programEmpty = false;
        bool outputRecordingActive = false;
        bool blackout = false;
        bool frozen = false;
        bool testPattern = false;
        std::int64_t stackSignature = 0;
        bool overloadedAtFloor = false;
        friend bool operator==(const Inputs&, const Inputs&) = default;
    };

    enum class Decision { continuous60, continuous30, onNewFrame, paused };

    // blackout, frozen, testPattern and stackSignature do not enter the decision; the view
    // compares them with the last inputs to notice a change of content.
    static Decision decision(const Inputs& inputs);
};

}  // namespace lumetra
