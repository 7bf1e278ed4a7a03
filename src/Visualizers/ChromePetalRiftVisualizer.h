#pragma once

#include "Styles/PixelUnitValue.h"
#include "Visualizers/ProceduralVisualizer.h"

namespace lumetra {

// "Chrome Petal Rift": a cold chrome kaleidoscope of slowly turning petals: the picture folded and
// rippled about the centre, dark except for its edges, highlights and a petal-shaped ring. Opaque,
// source over: it replaces the picture beneath. Main thread, except prewarm().
class ChromePetalRiftVisualizer final : public ProceduralVisualizer {
public:
    ChromePetalRiftVisualizer();
    std::vector<TunableParameter> parameters() override;
    std::string kernelSource() const override;
    std::vector<KernelArgument> kernelArguments(const VisualizerFrame& frame) override;

    // Set only through the parameters; unclamped.
    double petals = 16;
    double fold = 0.72;
    double edgeLight = 1.25;
    double darkness = 0.68;
    double ripple = 0.45;
    double zoom = 1.2;
};

}  // namespace lumetra
