#pragma once

#include "Render/TickAccumulator.h"
#include "Visualizers/ComputeVisualizer.h"

#include <cstdint>
#include <memory>

namespace lumetra {

// A Gray-Scott reaction-diffusion of two chemicals on a wrap-around grid at half the output
// resolution: a disc of B in the middle, stippled with B where the person mask is bright,
// stepping faster with the beat pulse, shown as a three-stop colour map of B whose alpha
// follows B. Fixed 1/60 s ticks, sub-steps per tick. Main thread, except setup (ComputeVisualizer).
class ReactionDiffusionVisualizer final : public ComputeVisualizer {
public:
    ReactionDiffusionVisualizer();

    std::vector<TunableParameter> parameters() override;
    PerformanceCost performanceCost() const override { return PerformanceCost::medium; }
    bool usesPersonMask() const override;
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;
    void releaseSubclassResources() override;

    // The texture holding the current state (red A, green B), none before the first frame.
    const std::shared_ptr<Texture>& currentState() const {
        return pingPongIndex == 0 ? stateA : stateB;
    }
    int seedings() const { return seedCount; }
    std::int64_t ticksRun() const { return simulationTicksRun; }

    // Records, laid out as the shaders declare them (std140, 4-byte fields).
    struct StepU {
        float feed, kill, diffA, diffB, dt;
        std::uint32_t simW, simH, _pad;
    };
    struct InitU {
        std::uint32_t simW, simH;
    };
    struct SeedU {
        float seedRate, t;
        std::uint32_t simW, simH, maskW, maskH, _pad0, _pad1;
    };
    struct RenderU {
        float colorLoR, colorLoG, colorLoB, _pad0;
        float colorMidR, colorMidG, colorMidB, _pad1;
        float colorHiR, colorHiG, colorHiB, _pad2;
        std::uint32_t outW, outH, _pad3, _pad4;
    };

private:
    double feed = 0.055;
    double kill = 0.062;
    double diffA = 1.0;
    double diffB = 0.5;
    double dt = 1.0;
    double subSteps = 8;
    double maskSeedRate = 0.4;
    double maskInfluence = 1.0;
    double beatBoost = 0.6;
    double colorAR = 0.95;
    double colorAG = 0.78;
    double colorAB = 0.2;
    double colorBR = 0.1;
    double colorBG = 0.06;
    double colorBB = 0.05;
    double colorCR = 0.4;
    double colorCG = 0.2;
    double colorCB = 0.55;

    std::unique_ptr<ShaderProgram> stepPipeline;
    std::unique_ptr<ShaderProgram> seedPipeline;
    std::unique_ptr<ShaderProgram> renderPipeline;
    std::unique_ptr<ShaderProgram> initPipeline;
    std::unique_ptr<UniformBuffer> uniforms;

    std::shared_ptr<Texture> stateA;
    std::shared_ptr<Texture> stateB;
    int pingPongIndex = 0;
    Size lastExtent;
    bool needsInit = true;
    int seedCount = 0;
    std::int64_t frameCounter = 0;
    TickAccumulator tickAccumulator{1.0 / 60.0, 4, 1.0 / 60.0};
    std::int64_t simulationTicksRun = 0;
};

}  // namespace lumetra
