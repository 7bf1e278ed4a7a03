#pragma once

#include "Audio/AudioFrame.h"
#include "Visualizers/ProceduralVisualizer.h"

namespace lumetra {

// The audio spectrum as 24 segmented level bars or three rings (low, mid, high), drawn by one
// generator kernel. Without audio analysis the bands follow a beat pattern of the tempo clock, so
// the layer keeps time with the show even in silence. Main thread, except prewarm().
class BandsVisualizer final : public ProceduralVisualizer {
public:
    BandsVisualizer();

    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    std::string kernelSource() const override;
    std::vector<KernelArgument> kernelArguments(const VisualizerFrame& frame) override;
    // The kernel reads no image.
    Rect regionOfInterest(const Rect& outputRect, const Rect& inputExtent,
                          double unitScale) const override;

    // The frame's audio, a value that is not finite counting as 0; without audio a pattern of
    // decaying pulses on every beat (low), half beat (mid, 0.7) and quarter beat (high, 0.5).
    static AudioFrame drawnSignal(const VisualizerFrame& frame);

private:
    double shape_ = 0;
    double gain_ = 1;
    double thickness_ = 0.55;
    double colorAmount_ = 1;
    double brightness_ = 1;
};

}  // namespace lumetra
