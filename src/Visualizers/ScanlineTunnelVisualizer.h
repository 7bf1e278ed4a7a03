#pragma once

#include "Styles/PixelUnitValue.h"
#include "Visualizers/ProceduralVisualizer.h"

namespace lumetra {

// "Scanline Tunnel": bright scan lines bending into a tunnel about the centre, widened by the
// picture's bright areas and the beat, over a contrasted copy of the picture. Opaque, source over:
// it replaces the picture beneath. Main thread, except prewarm().
class ScanlineTunnelVisualizer final : public ProceduralVisualizer {
public:
    ScanlineTunnelVisualizer();
    std::vector<TunableParameter> parameters() override;
    std::string kernelSource() const override;
    std::vector<KernelArgument> kernelArguments(const VisualizerFrame& frame) override;

    // Set only through the parameters; unclamped.
    double density = 110;
    double bend = 0.48;
    double speed = 0.9;
    double contrast = 1.6;
    double glow = 0.75;
    double vignette = 0.42;
};

}  // namespace lumetra
