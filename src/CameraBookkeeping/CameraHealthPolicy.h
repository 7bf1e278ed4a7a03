#pragma once

#include "CameraBookkeeping/CameraHealth.h"

#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// One remote camera's evidence over a sliding 60 s window (receive rate, stalls, rejoins) and
// the grade it gives. Times are the receiver's monotonic seconds. Main thread only.
struct CameraHealthPolicy {
    struct Sample {
        double at = 0;
        double fps = 0;
    };

    static constexpr double window = 60;
    static constexpr double warmUp = 15;
    static constexpr std::size_t fewestSamples = 10;
    static constexpr double lowestGoodFPS = 15;
    static constexpr std::size_t mostGoodFlaps = 2;
    static constexpr std::size_t mostGoodRejoins = 1;
    static constexpr double badTimeBeforeWeak = 30;

    std::optional<double> firstSeen;
    std::vector<Sample> samples;
    std::vector<double> flaps;
    std::vector<double> rejoins;
    bool hasJoined = false;
    std::optional<double> badSince;
    CameraHealth health = CameraHealth::unknown;

    void begin(double at);
    // None below 10 samples.
    std::optional<double> medianFPS() const;
    // "fps 24, 0 flaps/min", with ", n rejoins/min" when there were any.
    std::string summary() const;
    CameraHealth evaluate(double now);

    // Sample times and hasJoined are not compared.
    bool operator==(const CameraHealthPolicy& other) const;

private:
    void prune(double now);
};

}  // namespace lumetra
