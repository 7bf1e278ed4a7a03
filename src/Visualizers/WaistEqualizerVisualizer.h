#pragma once

#include "Visualizers/ClassKernel.h"

namespace lumetra {

// Rings travelling outwards from a point a little below the centre (the waist of a person
// standing in frame): a few harmonics of circular waves whose crests are tinted into the picture,
// fading with distance and pulsing with the beat, optionally only over the person. Opaque. One
// kernel for the class. Main thread, except prewarm().
class WaistEqualizerVisualizer final : public ClassKernelVisualizer<WaistEqualizerVisualizer> {
public:
    WaistEqualizerVisualizer() = default;

    std::string_view id() const override { return "viz-waist-eq"; }
    std::string_view name() const override { return "Waist EQ"; }
    VisualizerBlend blend() const override { return VisualizerBlend::sourceOver; }
    bool usesPersonMask() const override { return personGate_ > 0.001; }
    std::vector<TunableParameter> parameters() override;
    std::optional<Image> render(const VisualizerFrame& frame) override;
    static const ClassKernel& classKernel();

private:
    double originX_ = 0.5;
    double originY_ = 0.55;
    double wavelength_ = 90;
    double falloff_ = 360;
    double speed_ = 6;
    double beatReact_ = 0.6;
    double personGate_ = 0;
    double hueR_ = 1;
    double hueG_ = 1;
    double hueB_ = 1;
    double amount_ = 0.9;
    double harmonics_ = 2;
    double ringWidth_ = 6;
};

}  // namespace lumetra
