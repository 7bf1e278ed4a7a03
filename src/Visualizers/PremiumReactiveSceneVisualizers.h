#pragma once

#include "Visualizers/Visualizer.h"

#include <memory>
#include <vector>

namespace lumetra {

// The nine premium reactive scenes, each a PremiumReactiveSceneVisualizer sharing the class's
// kernel. "viz-premium-particle-storm", "viz-premium-macro-orbit" and "viz-premium-glass-portal"
// draw what the constellation wall, the pearl fiber and the copper lens draw (modes 7 to 9);
// the macro orbit is not listed in the library.
namespace PremiumReactiveSceneVisualizers {

std::vector<std::shared_ptr<Visualizer>> makeAll();

}  // namespace PremiumReactiveSceneVisualizers

}  // namespace lumetra
