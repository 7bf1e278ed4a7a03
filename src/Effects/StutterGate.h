#pragma once

#include <optional>

namespace lumetra {

// Decides per frame whether the stutter effect captures the picture and whether it shows the
// captured one: at the start of each interval of `everyBeats` beats it captures and holds for
// `holdBeats` beats. Jumps of the beat position resynchronise it without a capture. A value.
struct StutterGate {
    struct Decision {
        bool capture = false;
        bool hold = false;
        friend bool operator==(const Decision&, const Decision&) = default;
    };

    Decision step(double position, double everyBeats, double holdBeats, bool transportHeld);

    std::optional<double> lastPosition;
    std::optional<long long> lastIndex;
    // The beat position up to which the captured frame is shown; none when not holding.
    std::optional<double> holdUntil;
};

}  // namespace lumetra
