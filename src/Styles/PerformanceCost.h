#pragma once

#include <optional>
#include <string_view>

namespace lumetra {

// How heavy a look is to render. Informational: panels show it, snapshots report it, the
// automatic director filters by it. Cases order as declared (low < medium < high).
enum class PerformanceCost { low, medium, high };

constexpr std::string_view performanceCostName(PerformanceCost cost) {
    switch (cost) {
        case PerformanceCost::low:
            return "low";
        case PerformanceCost::medium:
            return "medium";
        case PerformanceCost::high:
            return "high";
    }
    return "medium";
}

constexpr std::optional<PerformanceCost> performanceCostFromName(std::string_view name) {
    for (auto cost : {PerformanceCost::low, PerformanceCost::medium, PerformanceCost::high}) {
        if (performanceCostName(cost) == name) {
            return cost;
        }
    }
    return std::nullopt;
}

}  // namespace lumetra
