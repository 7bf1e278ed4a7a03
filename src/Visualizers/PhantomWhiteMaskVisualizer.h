#pragma once

#include "Styles/PixelUnitValue.h"
#include "Visualizers/ProceduralVisualizer.h"

namespace lumetra {

// "Phantom White Mask": a white "phantom" wash over the picture: pale, burnt-out lights, red
// shadows and cyan lights, edges drawn in and a glowing eye line across a fixed head zone. Hidden
// from the library. Opaque, source over: it replaces the picture beneath. Main thread, except
// prewarm().
class PhantomWhiteMaskVisualizer final : public ProceduralVisualizer {
public:
    PhantomWhiteMaskVisualizer();

    bool isVisibleInLibrary() const override { return false; }

    std::vector<TunableParameter> parameters() override;
    std::string kernelSource() const override;
    std::vector<KernelArgument> kernelArguments(const VisualizerFrame& frame) override;

    // Set only through the parameters; unclamped.
    double exposure = 1.05;
    double wash = 0.62;
    double detail = 0.36;
    double redCyan = 0.24;
    double eyeGlow = 0.28;
    double softness = 0.72;
};

}  // namespace lumetra
