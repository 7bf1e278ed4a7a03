#pragma once

#include "Styles/PixelUnitValue.h"
#include "Visualizers/ProceduralVisualizer.h"

namespace lumetra {

// "Frame Collapse": the picture cut into horizontal bands that jump sideways on random ticks, dark
// with clipped white highlights smeared to the left, a black gap at the foot of each band. Opaque,
// source over: it replaces the picture beneath. Main thread, except prewarm().
class FrameCollapseVisualizer final : public ProceduralVisualizer {
public:
    FrameCollapseVisualizer();
    std::vector<TunableParameter> parameters() override;
    std::string kernelSource() const override;
    std::vector<KernelArgument> kernelArguments(const VisualizerFrame& frame) override;

    // Set only through the parameters; unclamped.
    double bands = 56;
    // Pixels of a 1920-wide picture; a legacy pixel value wins while set.
    PixelUnitValue offsetValue{90};
    double quantize = 0.72;
    double whiteClip = 0.68;
    double smear = 0.55;
    double flicker = 0.45;
};

}  // namespace lumetra
