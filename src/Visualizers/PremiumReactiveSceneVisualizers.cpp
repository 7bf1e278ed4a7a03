/*
 * Builds the fixed set of premium scenes from a table, one visualizer per row and in the table's
 * order, with the rows differing in cost, drawing mode, default palette and whether the library
 * lists them.
 */
#include "Visualizers/PremiumReactiveSceneVisualizers.h"

#include "Visualizers/PremiumReactiveSceneVisualizer.h"

namespace lumetra {

std::vector<std::shared_ptr<Visualizer>> PremiumReactiveSceneVisualizers::makeAll() {
    using Scene = PremiumReactiveSceneVisualizer::Scene;
    constexpr auto medium = PerformanceCost::medium;
    constexpr auto high = PerformanceCost::high;
    // clang-format off
    const Scene scenes[] = {
        {"viz-premium-constellation-wall", "Premium Constellation Wall", medium, 0, 1, true},
        {"viz-premium-pearl-fiber", "Premium Pearl Fiber", medium, 1, 7, true},
        {"viz-premium-copper-lens", "Premium Copper Lens", medium, 2, 8, true},
        {"viz-premium-smoke-engine", "Premium Smoke Engine", high, 3, 3, true},
        {"viz-premium-liquid-metal", "Premium Liquid Metal", high, 5, 4, true},
        {"viz-premium-feedback-corridor", "Premium Feedback Corridor", high, 6, 2, true},
        {"viz-premium-particle-storm", "Premium Particle Storm", high, 7, 1, true},
        {"viz-premium-macro-orbit", "Premium Macro Orbit", medium, 8, 7, false},
        {"viz-premium-glass-portal", "Premium Glass Portal", medium, 9, 8, true},
    };
    // clang-format on
    std::vector<std::shared_ptr<Visualizer>> made;
    for (const Scene& scene : scenes) {
        // Leaving out the second argument gives each scene sharedKernel().
        made.push_back(std::make_shared<PremiumReactiveSceneVisualizer>(scene));
    }
    return made;
}

}  // namespace lumetra
