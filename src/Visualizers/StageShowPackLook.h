#pragma once

#include "Styles/PerformanceCost.h"
#include "Visualizers/ConcertKernelParameter.h"
#include "Visualizers/VisualizerBlend.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// One look of the stage show pack as the pack's tables describe it. Internal to the pack.
struct StageShowPackLook {
    std::string id;
    std::string name;
    VisualizerBlend blend = VisualizerBlend::sourceOver;
    PerformanceCost cost = PerformanceCost::low;
    // Six, in the kernel's argument order.
    std::vector<ConcertKernelParameter> parameters;
    // The look's kernel function (GLSL 4.50 after the pack's preamble).
    std::string_view kernel;
};

namespace StageShowPackVisualizers {

// Looks 1 to 16 and 17 to 31, in the pack's order.
std::vector<StageShowPackLook> lowCostLooks();
std::vector<StageShowPackLook> mediumCostLooks();

}  // namespace StageShowPackVisualizers

}  // namespace lumetra
