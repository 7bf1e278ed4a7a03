/*
 * Turns free disk space and a list of streams into a recording time and a text for it: estimate
 * divides the free bytes by the summed rate, and describe cuts seconds down to whole minutes.
 */
#include "Recording/RecordingCapacity.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace lumetra::RecordingCapacity {

double bytesPerSecond(const std::vector<Stream>& streams) {
    std::int64_t bits = 0;
    for (const auto& stream : streams) {
        // 1920 x 1080 gives 16,588,800 bits per second; 320 x 240 would give 614,400 and is raised
        // to the floor.
        bits += std::max<std::int64_t>(stream.width * stream.height * 8, 2'000'000);
        if (stream.hasAudio) {
            bits += 192'000;
        }
    }
    return static_cast<double>(bits) * 0.125;
}

std::optional<double> estimate(std::int64_t freeBytes, const std::vector<Stream>& streams) {
    if (streams.empty()) {
        return std::nullopt;
    }
    const double rate = bytesPerSecond(streams);
    if (!(rate > 0)) {
        return std::nullopt;
    }
    return static_cast<double>(std::max<std::int64_t>(freeBytes, 0)) / rate;
}

std::string describe(double seconds) {
    const double minutesExact = std::trunc(seconds / 60);
    if (!(minutesExact >= 1)) {
        return "under 1 min";
    }
    const auto minutes =
        static_cast<std::int64_t>(std::min(minutesExact, static_cast<double>(INT64_MAX / 2)));
    // 3,725 s is 62 whole minutes and reads "1 h 2 min".
    if (minutes > 59) {
        return fmt::format("{} h {} min", minutes / 60, minutes % 60);
    }
    return fmt::format("{} min", minutes);
}

}  // namespace lumetra::RecordingCapacity
