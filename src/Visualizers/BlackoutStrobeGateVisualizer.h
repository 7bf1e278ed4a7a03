#pragma once

#include "Styles/PixelUnitValue.h"
#include "Visualizers/ProceduralVisualizer.h"

namespace lumetra {

// "Blackout Strobe Gate": a strobing black-and-white gate: near black while shut, the picture's
// crushed luma and edges flashing through in torn rows in the part of each beat where the pulse
// passes `gate`. Opaque, source over: it replaces the picture beneath. Main thread, except
// prewarm().
class BlackoutStrobeGateVisualizer final : public ProceduralVisualizer {
public:
    BlackoutStrobeGateVisualizer();
    std::vector<TunableParameter> parameters() override;
    std::string kernelSource() const override;
    std::vector<KernelArgument> kernelArguments(const VisualizerFrame& frame) override;

    // Set only through the parameters; unclamped.
    double gate = 0.78;
    double flash = 0.58;
    double edgeAmount = 0.46;
    double crush = 0.66;
    double scanlines = 0.28;
    // Pixels of a 1920-wide picture; a legacy pixel value wins while set.
    PixelUnitValue jitterValue{14};
};

}  // namespace lumetra
