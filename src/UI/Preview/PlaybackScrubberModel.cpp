/*
 * Turns playback position, clip length and slider values into the bar's time text, thumb position
 * and seek target.
 */
#include "UI/Preview/PlaybackScrubberModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumetra {

std::string PlaybackScrubberModel::timeText(double seconds) {
    char buffer[48];
    if (!std::isfinite(seconds)) {
        return "0:00";
    }
    // Fractions are dropped: 3661.9 reads 1:01:01 and -5 reads 0:00.
    const long long n = static_cast<long long>(std::trunc(seconds));
    const long long s = std::max(n, 0LL);
    if (n >= 3600) {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", s / 3600, (s % 3600) / 60,
                      s % 60);
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", (s % 3600) / 60, s % 60);
    }
    return buffer;
}

PlaybackScrubberModel::Values PlaybackScrubberModel::values(std::optional<double> position,
                                                            std::optional<double> duration,
                                                            std::optional<double> dragFraction) {
    Values values;
    values.duration = std::max(duration.value_or(0), 0.0);
    const double at = std::max(position.value_or(0), 0.0);
    // A drag overrides the reported position: a thumb halfway along a 60 s clip shows 30 wherever
    // playback is.
    values.shown = dragFraction ? values.duration * *dragFraction : std::min(at, values.duration);
    // An unknown length counts as 0, so this avoids dividing by zero.
    values.fraction = values.duration > 0 ? values.shown / values.duration : 0;
    return values;
}

double PlaybackScrubberModel::seekTarget(double x, double duration) {
    // The negated test also catches NaN, which fails the comparison.
    if (!(duration > endGuard) || !std::isfinite(duration)) {
        return 0;
    }
    const double c = std::isfinite(x) && x >= 0 ? std::min(x, 1.0) : 0;
    // For a 10 s clip, x of 1 seeks to 9.8 and 0.5 to 5.
    return std::min(duration - endGuard, duration * c);
}

}  // namespace lumetra
