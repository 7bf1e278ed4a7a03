#pragma once

#include "Styles/PixelUnitValue.h"
#include "Visualizers/ProceduralVisualizer.h"

namespace lumetra {

// "Nuclear Bloom": blown-out highlights with horizontal streaks that lengthen on the beat, a soft
// central column, rolling scan lines and grain. Opaque, source over: it replaces the picture
// beneath. Main thread, except prewarm().
class NuclearBloomVisualizer final : public ProceduralVisualizer {
public:
    NuclearBloomVisualizer();
    std::vector<TunableParameter> parameters() override;
    std::string kernelSource() const override;
    std::vector<KernelArgument> kernelArguments(const VisualizerFrame& frame) override;

    // Set only through the parameters; unclamped.
    double threshold = 0.64;
    double exposure = 0.95;
    double streaks = 0.48;
    // Pixels of a 1920-wide picture; a legacy pixel value wins while set.
    PixelUnitValue radiusValue{30};
    double pulse = 0.58;
    double grain = 0.11;
};

}  // namespace lumetra
