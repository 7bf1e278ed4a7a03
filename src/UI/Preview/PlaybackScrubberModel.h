#pragma once

#include <optional>
#include <string>

namespace lumetra {

// The playback bar's times, slider position and seek targets. Pure.
struct PlaybackScrubberModel {
    // A seek never lands in the last 0.2 s.
    static constexpr double endGuard = 0.2;

    struct Values {
        double duration = 0;
        // What the elapsed time shows: the position, or the thumb during a drag.
        double shown = 0;
        double fraction = 0;
        bool operator==(const Values&) const = default;
    };

    // "m:ss" below an hour, else "h:mm:ss"; a value that is not finite reads 0:00.
    static std::string timeText(double seconds);
    static Values values(std::optional<double> position, std::optional<double> duration,
                         std::optional<double> dragFraction);
    // Where a slider value x seeks to, for a clip of that duration.
    static double seekTarget(double x, double duration);
};

}  // namespace lumetra
