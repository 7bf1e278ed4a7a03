/*
 * Scores cameras and looks for the automatic director and draws one of them at random by weight.
 * Metadata gives each look an intensity, a cost and a boldness; the weight functions turn these,
 * the cooldowns and the music's energy into a number, and the pick functions hand the pairs to
 * weightedPick. Nothing is remembered between calls, so the caller keeps cooldowns and previous
 * choices, and equal input with equal draws gives equal results.
 */
#include "LiveStack/AutoSmartChoreography.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace lumetra {

namespace {

struct LookRow {
    std::string_view id;
    double intensity;
    bool isBold;
};

// Overrides for single looks, found by exact id. An id not listed keeps the defaults set in
// metadata(): 0.65 for a visualizer, 0.5 for a style, and not bold.
constexpr std::array<LookRow, 27> lookTable = {{
    {"film-grain", 0.18, false},
    {"desaturate", 0.18, false},
    {"atmospheric-haze", 0.32, false},
    {"bloom", 0.32, false},
    {"floating-dust", 0.36, false},
    {"palette-map", 0.46, false},
    {"halftone", 0.46, false},
    {"posterize", 0.52, false},
    {"thermal", 0.66, false},
    {"chromatic-throb", 0.66, false},
    {"pulsing-thermal", 0.66, false},
    {"mirror-h", 0.82, true},
    {"mirror-v", 0.82, true},
    {"quad-mirror", 0.82, true},
    {"rotating-kaleidoscope", 0.82, true},
    {"kaleidoscope", 0.82, true},
    {"strobe", 0.95, true},
    {"beat-blackout-drop", 0.95, true},
    {"beat-smear-hit", 0.95, true},
    {"beat-invert-kick", 0.74, true},
    {"beat-zoom-punch", 0.74, true},
    {"beat-color-strike", 0.74, true},
    {"person-darken", 0.56, false},
    {"person-blur", 0.56, false},
    {"viz-palette-grade", 0.42, false},
    {"viz-concrete-veil", 0.56, false},
    {"viz-vortex-scanner", 0.7, false},
}};

double baseCost(PerformanceCost cost) {
    switch (cost) {
        case PerformanceCost::low:
            return 0.2;
        case PerformanceCost::medium:
            return 0.5;
        case PerformanceCost::high:
            return 0.85;
    }
    return 0.5;
}

// NaN needs its own case because std::clamp would hand it back and it would spread through every
// weight.
double unit(double value) {
    return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0);
}

}  // namespace

AutoSmartLookMetadata AutoSmartChoreography::metadata(std::string_view id, AutoSmartLookKind kind,
                                                      PerformanceCost cost, bool usesPersonMask) {
    // The person mask adds 0.22 to the cost, with 1 as the ceiling: medium gives 0.5 + 0.22 =
    // 0.72, high gives 1.07 and is cut to 1.
    AutoSmartLookMetadata result{
        .id = std::string(id),
        .kind = kind,
        .intensity = kind == AutoSmartLookKind::visualizer ? 0.65 : 0.5,
        .cpuCost = std::min(baseCost(cost) + (usesPersonMask ? 0.22 : 0), 1.0),
        .usesPersonMask = usesPersonMask,
        .isBold = false};
    const auto* row = std::find_if(lookTable.begin(), lookTable.end(),
                                   [&](const LookRow& r) { return r.id == id; });
    if (row != lookTable.end()) {
        result.intensity = row->intensity;
        result.isBold = row->isBold;
    }
    return result;
}

// Zero rules a camera out, since weightedPick drops it. For the others a cooldown of 1 gives 0.72,
// 2 gives 0.44, and from 4 on the floor of 0.15 holds; the previous camera with a cooldown of 2
// weighs 0.35 * 0.44 = 0.154.
double AutoSmartChoreography::cameraWeight(const AutoSmartCameraCandidate& c) {
    if (!c.isOnline || c.isPaused || c.isCurrent || c.isDynamicIdle) {
        return 0;
    }
    double weight = c.wasPrevious ? 0.35 : 1.0;
    if (c.cooldown >= 1) {
        weight *= std::max(1 - 0.28 * c.cooldown, 0.15);
    }
    return weight;
}

std::optional<std::string> AutoSmartChoreography::pickCamera(
    const std::vector<AutoSmartCameraCandidate>& candidates, const AutoSmartDraw& draw) {
    std::vector<std::pair<std::string, double>> weighted;
    weighted.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        weighted.emplace_back(candidate.identity, cameraWeight(candidate));
    }
    return weightedPick(weighted, draw);
}

double AutoSmartChoreography::lookWeight(const AutoSmartLookCandidate& candidate, double energy,
                                         double sensitivity, double effectIntensity) {
    if (candidate.isCurrent) {
        return 0;
    }
    const double e = unit(energy), s = unit(sensitivity), k = unit(effectIntensity);
    const AutoSmartLookMetadata& m = candidate.metadata;
    // Energy moves the wanted intensity most. With energy 0 and sensitivity 0.6 it is 0.316, so
    // "bloom" at 0.32 weighs about 1.145 and "strobe" at 0.95 about 0.36 before the factors below.
    const double target = std::clamp(0.22 + 0.54 * e + 0.16 * s, 0.16, 0.9);
    double w = std::max(1.15 - 1.25 * std::abs(m.intensity - target), 0.05);
    // Calm music holds bold looks back: the factor is 0.34 at energy 0 and 0.615 at 0.5, and falls
    // away from 0.55 on.
    if (m.isBold && e < 0.55) {
        w *= 0.34 + 0.55 * e;
    }
    if (m.usesPersonMask) {
        w *= k >= 0.55 ? 0.74 : 0.42;
    }
    // Going over budget lowers the weight but doesn't exclude the look. At intensity 0.4 and
    // energy 0 the budget is 0.692, so a cost of 0.72 multiplies the weight by about 0.96.
    const double budget = std::clamp(0.58 + 0.28 * k + 0.12 * e, 0.36, 0.95);
    if (m.cpuCost > budget) {
        w *= std::max(1 - 1.45 * (m.cpuCost - budget), 0.18);
    }
    if (candidate.cooldown >= 1) {
        w *= std::max(1 - 0.26 * candidate.cooldown, 0.08);
    }
    // Keeps each look that isn't current drawable, however many factors have shrunk it.
    return std::max(w, 0.01);
}

std::optional<std::string> AutoSmartChoreography::pickLook(
    const std::vector<AutoSmartLookCandidate>& candidates, double energy, double sensitivity,
    double effectIntensity, const AutoSmartDraw& draw) {
    std::vector<std::pair<std::string, double>> weighted;
    weighted.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        weighted.emplace_back(candidate.metadata.id,
                              lookWeight(candidate, energy, sensitivity, effectIntensity));
    }
    return weightedPick(weighted, draw);
}

std::size_t AutoSmartChoreography::pickIndex(std::size_t count, const AutoSmartDraw& draw) {
    const double r = draw();
    const auto index = static_cast<std::size_t>(std::max(r, 0.0) * double(count));
    // The cap covers a draw of 1 or more, which would otherwise index past the end. With count 3,
    // a draw of 0.5 gives index 1.
    return std::min(index, count - 1);
}

// Leaves out the previous move so that none repeats: after 2 the choices are 1, 3 and 4, and a
// draw of 0.5 gives 3. A previous of 0 leaves all four open. Without zoom no draw is used up,
// which matters to scripted draws.
int AutoSmartChoreography::pickMove(int previous, bool allowZoom, const AutoSmartDraw& draw) {
    if (!allowZoom) {
        return 0;
    }
    std::array<int, 4> moves{};
    std::size_t count = 0;
    for (int move = 1; move <= 4; ++move) {
        if (move != previous) {
            moves[count++] = move;
        }
    }
    return moves[pickIndex(count, draw)];
}

}  // namespace lumetra
