#pragma once

#include "Visualizers/ClassKernel.h"

namespace lumetra {

// Two-tone ink on paper: each pixel becomes ink or paper by its luminance against a threshold
// that drifting value noise disturbs, so the boundary bleeds. Opaque; a person gate keeps the
// effect to the person. One kernel for the class. Main thread, except prewarm().
class ThresholdBleedVisualizer final : public ClassKernelVisualizer<ThresholdBleedVisualizer> {
public:
    ThresholdBleedVisualizer() = default;

    std::string_view id() const override { return "viz-threshold-bleed"; }
    std::string_view name() const override { return "Threshold Bleed"; }
    VisualizerBlend blend() const override { return VisualizerBlend::sourceOver; }
    bool usesPersonMask() const override { return personOnly_ > 0.001; }
    std::vector<TunableParameter> parameters() override;
    std::optional<Image> render(const VisualizerFrame& frame) override;
    static const ClassKernel& classKernel();

private:
    double threshold_ = 0.55;
    double bleed_ = 0.3;
    double bleedScale_ = 0.012;
    double bleedSpeed_ = 0;
    double softness_ = 0.05;
    double inkR_ = 0.07;
    double inkG_ = 0.07;
    double inkB_ = 0.08;
    double paperR_ = 0.96;
    double paperG_ = 0.93;
    double paperB_ = 0.86;
    double invert_ = 0;
    double personOnly_ = 0;
};

}  // namespace lumetra
