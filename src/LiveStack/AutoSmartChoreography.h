#pragma once

#include "Styles/PerformanceCost.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumetra {

// A uniform draw from [0, 1). The director hands in its own; tests hand in scripted draws.
using AutoSmartDraw = std::function<double()>;

enum class AutoSmartLookKind { style, visualizer };

struct AutoSmartLookMetadata {
    std::string id;
    AutoSmartLookKind kind = AutoSmartLookKind::style;
    // How strong the look is, 0 to 1; matched against the music's energy.
    double intensity = 0.5;
    // Relative rendering cost, 0 to 1.
    double cpuCost = 0.5;
    bool usesPersonMask = false;
    // Mirrors, kaleidoscopes, strobes, beat hits.
    bool isBold = false;

    friend bool operator==(const AutoSmartLookMetadata&, const AutoSmartLookMetadata&) = default;
};

struct AutoSmartLookCandidate {
    AutoSmartLookMetadata metadata;
    // Enabled right now.
    bool isCurrent = false;
    int cooldown = 0;

    friend bool operator==(const AutoSmartLookCandidate&, const AutoSmartLookCandidate&) = default;
};

struct AutoSmartCameraCandidate {
    std::string identity;
    // The program camera.
    bool isCurrent = false;
    // The program camera before the last switch.
    bool wasPrevious = false;
    bool isOnline = false;
    bool isPaused = false;
    int cooldown = 0;
    // A dynamic-role camera that is not pinned.
    bool isDynamicIdle = false;

    friend bool operator==(const AutoSmartCameraCandidate&,
                           const AutoSmartCameraCandidate&) = default;
};

// The automatic director's choices as weighted random draws without state: which camera to
// cut to, which look to bring in, which virtual camera move to ride.
namespace AutoSmartChoreography {

AutoSmartLookMetadata metadata(std::string_view id, AutoSmartLookKind kind, PerformanceCost cost,
                               bool usesPersonMask);

// Pairs of a weight not above 0, or not finite, are dropped; none when nothing weighs.
template <typename Item>
std::optional<Item> weightedPick(const std::vector<std::pair<Item, double>>& pairs,
                                 const AutoSmartDraw& draw);

double cameraWeight(const AutoSmartCameraCandidate& candidate);
std::optional<std::string> pickCamera(const std::vector<AutoSmartCameraCandidate>& candidates,
                                      const AutoSmartDraw& draw);

double lookWeight(const AutoSmartLookCandidate& candidate, double energy, double sensitivity,
                  double effectIntensity);
std::optional<std::string> pickLook(const std::vector<AutoSmartLookCandidate>& candidates,
                                    double energy, double sensitivity, double effectIntensity,
                                    const AutoSmartDraw& draw);

// A move preset 1 to 4 other than previous; 0 (no move) without zoom.
int pickMove(int previous, bool allowZoom, const AutoSmartDraw& draw);

// An index in [0, count) from one draw; count must be positive.
std::size_t pickIndex(std::size_t count, const AutoSmartDraw& draw);

}  // namespace AutoSmartChoreography

template <typename Item>
std::optional<Item> AutoSmartChoreography::weightedPick(
    const std::vector<std::pair<Item, double>>& pairs, const AutoSmartDraw& draw) {
    double sum = 0;
    const std::pair<Item, double>* last = nullptr;
    const auto weighs = [](double w) {
        return w > 0 && w < std::numeric_limits<double>::infinity();
    };
    for (const auto& pair : pairs) {
        if (weighs(pair.second)) {
            sum += pair.second;
            last = &pair;
        }
    }
    if (last == nullptr || !(sum > 0)) {
        return std::nullopt;
    }
    double r = draw() * sum;
    for (const auto& pair : pairs) {
        if (!weighs(pair.second)) {
            continue;
        }
        r -= pair.second;
        if (r <= 0) {
            return pair.first;
        }
    }
    return last->first;
}

}  // namespace lumetra
