/*
 * Grades a camera from the frame rates, flaps and rejoins of the last minute. Each evaluation
 * drops old evidence, waits out the warm-up and then checks the limits. Trouble must last before
 * ok turns to weak, but one good evaluation restores ok. The median and the summary do not prune,
 * so they can include entries that expired since the last evaluation.
 */
#include "CameraBookkeeping/CameraHealthPolicy.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>

namespace lumetra {

void CameraHealthPolicy::begin(double at) {
    // Repeated calls keep the first time, so they do not restart the warm-up.
    if (!firstSeen) {
        firstSeen = at;
    }
}

void CameraHealthPolicy::prune(double now) {
    const double cutoff = now - window;
    std::erase_if(samples, [cutoff](const Sample& sample) { return sample.at < cutoff; });
    std::erase_if(flaps, [cutoff](double at) { return at < cutoff; });
    std::erase_if(rejoins, [cutoff](double at) { return at < cutoff; });
}

std::optional<double> CameraHealthPolicy::medianFPS() const {
    if (samples.size() < fewestSamples) {
        return std::nullopt;
    }
    std::vector<double> values;
    values.reserve(samples.size());
    for (const auto& sample : samples) {
        values.push_back(sample.fps);
    }
    std::sort(values.begin(), values.end());
    // With 10 samples this is 5, and the median is the mean of the sorted values at 4 and 5.
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) {
        return values[middle];
    }
    return (values[middle - 1] + values[middle]) * 0.5;
}

std::string CameraHealthPolicy::summary() const {
    std::string text;
    if (const auto median = medianFPS()) {
        text = fmt::format("fps {}, ", static_cast<long long>(std::round(*median)));
    }
    text += fmt::format("{} flaps/min", flaps.size());
    if (!rejoins.empty()) {
        text += fmt::format(", {} rejoins/min", rejoins.size());
    }
    return text;
}

CameraHealth CameraHealthPolicy::evaluate(double now) {
    prune(now);
    if (!firstSeen || now < *firstSeen + warmUp) {
        health = CameraHealth::unknown;
        return health;
    }
    // With too few samples there is no median and the rate counts as good, so only flaps and
    // rejoins can spoil the grade.
    const auto median = medianFPS();
    // A NaN median is not below the limit.
    const bool goodRate = !median || !(*median < lowestGoodFPS);
    const bool good =
        goodRate && flaps.size() <= mostGoodFlaps && rejoins.size() <= mostGoodRejoins;
    if (good) {
        badSince.reset();
        health = CameraHealth::ok;
        return health;
    }
    if (!badSince) {
        badSince = now;
    }
    // With trouble since 100 s the grade is ok until 130 s, then weak. A grade that is already
    // weak stays weak while the trouble lasts.
    health = (now >= *badSince + badTimeBeforeWeak || health == CameraHealth::weak)
                 ? CameraHealth::weak
                 : CameraHealth::ok;
    return health;
}

bool CameraHealthPolicy::operator==(const CameraHealthPolicy& other) const {
    if (firstSeen != other.firstSeen || health != other.health || badSince != other.badSince ||
        flaps != other.flaps || rejoins != other.rejoins ||
        samples.size() != other.samples.size()) {
        return false;
    }
    // The sizes were found equal above, so this cannot read past the other vector.
    return std::equal(samples.begin(), samples.end(), other.samples.begin(),
                      [](const Sample& a, const Sample& b) { return a.fps == b.fps; });
}

}  // namespace lumetra
