#pragma once

#include "Visualizers/ClassKernel.h"

namespace lumetra {

// Glowing particles along the luminance edges of the picture below, re-drawn 60 times a second
// on a drifting grid, in a colour of their own or the picture's. The layer is the picture with
// the particles added, so it replaces what lies below; a person gate keeps the particles to the
// person. One kernel for the class. Main thread, except prewarm().
class EdgeParticlesVisualizer final : public ClassKernelVisualizer<EdgeParticlesVisualizer> {
public:
    EdgeParticlesVisualizer() = default;

    std::string_view id() const override { return "viz-edge-particles"; }
    std::string_view name() const override { return "Edge Particles"; }
    VisualizerBlend blend() const override { return VisualizerBlend::sourceOver; }
    bool usesPersonMask() const override { return personGate_ > 0.001; }
    std::vector<TunableParameter> parameters() override;
    std::optional<Image> render(const VisualizerFrame& frame) override;
    static const ClassKernel& classKernel();

private:
    double density_ = 0.55;
    double spread_ = 14;
    double edgeBias_ = 0.85;
    double driftSpeed_ = 8;
    double driftAngle_ = 0;
    double hueR_ = 0.95;
    double hueG_ = 0.78;
    double hueB_ = 0.2;
    double inheritColor_ = 0;
    double amount_ = 0.85;
    double personGate_ = 0;
};

}  // namespace lumetra
