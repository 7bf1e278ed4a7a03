#pragma once

#include "Platform/GPU/RenderPipeline.h"
#include "Render/TickAccumulator.h"
#include "Styles/PixelUnitValue.h"
#include "Visualizers/ComputeVisualizer.h"

#include <cstdint>
#include <memory>

namespace lumetra {

// A damped wave equation on a lattice at half the output resolution with reflecting walls:
// each beat drops a Gaussian bump in the middle, the bright parts of the person mask push
// amplitude in, and the field is shown through a trough, rest and crest colour map with a
// shimmer on steep fronts, added onto the layers beneath. Fixed 1/60 s ticks. Main thread,
// except setup (ComputeVisualizer).
class WaveLatticeVisualizer final : public ComputeVisualizer {
public:
    WaveLatticeVisualizer();

    std::vector<TunableParameter> parameters() override;
    PerformanceCost performanceCost() const override { return PerformanceCost::medium; }
    bool usesPersonMask() const override;
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;
    void releaseSubclassResources() override;

    // The newest lattice (red the amplitude, green the step before), none before the first
    // frame.
    const std::shared_ptr<Texture>& newestLattice() const { return latticeA; }

    struct WaveStepUniforms {
        Int2 latticeSize;
        float cSquared;
        float damping;
    };
    struct WaveInjectUniforms {
        Int2 latticeSize;
        Float2 beatCenter;
        float beatAmount, beatRadius, maskAmount, maskInfluence;
        std::int32_t clearFlag;
        std::int32_t _pad;
    };
    struct WavePresentUniforms {
        Float4 colorPos, colorNeg, colorZero;
        float brightness, _pad0, _pad1, _pad2;
        Float4 _pad3;
    };

private:
    double waveSpeed = 0.4;
    double damping = 0.001;
    double maskInjectAmount = 0.3;
    double beatInjectAmount = 0.6;
    PixelUnitValue beatInjectRadiusValue{80};
    double subSteps = 2;
    double brightness = 1.5;
    double maskInfluence = 1.0;
    double colorPosR = 1.0;
    double colorPosG = 0.85;
    double colorPosB = 0.3;
    double colorNegR = 0.1;
    double colorNegG = 0.3;
    double colorNegB = 0.95;
    double colorZeroR = 0.05;
    double colorZeroG = 0.05;
    double colorZeroB = 0.08;

    std::unique_ptr<ShaderProgram> stepPipeline;
    std::unique_ptr<ShaderProgram> injectPipeline;
    std::unique_ptr<RenderPipeline> presentPipeline;
    std::unique_ptr<UniformBuffer> uniforms;

    std::shared_ptr<Texture> latticeA;
    std::shared_ptr<Texture> latticeB;
    bool latticeCleared = false;
    Size lastExtent;
    Int2 latticeSize;
    TickAccumulator tickAccumulator{1.0 / 60.0, 4, 1.0 / 60.0};
    std::int64_t simulationTicksRun = 0;
};

}  // namespace lumetra
