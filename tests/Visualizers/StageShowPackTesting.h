#pragma once

// What the stage show pack's tests share: the pack's looks as ConcertKernelVisualizers, frames
// at a time and beat, parameter writes by identifier and renders of a look's layer.

#include "Platform/GPU/Texture.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/KernelReference.h"
#include "Visualizers/ConcertKernelVisualizer.h"
#include "Visualizers/StageShowPackVisualizers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

namespace lumetra::testing {

inline std::vector<std::shared_ptr<ConcertKernelVisualizer>> stageShowPack() {
    std::vector<std::shared_ptr<ConcertKernelVisualizer>> looks;
    for (const auto& look : StageShowPackVisualizers::makeAll()) {
        looks.push_back(std::dynamic_pointer_cast<ConcertKernelVisualizer>(look));
    }
    return looks;
}

inline std::shared_ptr<ConcertKernelVisualizer> stageShowLook(std::string_view id) {
    for (auto& look : stageShowPack()) {
        if (look && look->id() == id) {
            return look;
        }
    }
    ADD_FAILURE() << "no look " << id;
    return nullptr;
}

// Writes a parameter through the look's parameter list, as panels and commands do.
inline void setParameter(Tunable& look, std::string_view id, double value) {
    for (auto& p : look.parameters()) {
        if (p.id == id) {
            p.set(value);
            return;
        }
    }
    ADD_FAILURE() << look.id() << " has no parameter " << id;
}

// A frame over `upstream` (its extent) at a time, the tempo clock at a beat position.
inline VisualizerFrame stageFrame(Image upstream, double time, double beatPosition) {
    VisualizerFrame frame;
    frame.extent = upstream.extent();
    frame.upstream = std::move(upstream);
    frame.time = time;
    frame.clock = ClockSnapshot{.positionBeats = beatPosition, .isActive = true};
    return frame;
}

// The look's layer over bounds as float RGBA, bottom row first. The looks' tests all render
// through RGBA16F targets, as graded layers do, so that each kernel is built for the driver
// once.
inline std::vector<float> renderLayer(Visualizer& look, const VisualizerFrame& frame,
                                      const Rect& bounds) {
    auto layer = look.render(frame);
    EXPECT_TRUE(layer) << look.id();
    return layer ? renderFloat(*layer, bounds, TextureFormat::rgba16f) : std::vector<float>{};
}

// The largest difference of one channel between two renders; infinite when their sizes differ.
inline float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size() || a.empty()) {
        return std::numeric_limits<float>::infinity();
    }
    float most = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        most = std::max(most, std::fabs(a[i] - b[i]));
    }
    return most;
}

}  // namespace lumetra::testing
