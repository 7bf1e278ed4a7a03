#pragma once

#include "Visualizers/ComputeVisualizer.h"

#include <cstdint>
#include <memory>

namespace lumetra {

// SmoothLife, a continuous Game of Life with a disc-and-ring neighbourhood and smooth birth and
// survival intervals, on a wrap-around grid at half the output resolution: seeded with noise,
// kept alive by a low-rate lottery, stippled with life where the person mask is bright, given an
// extra step in the middle of each beat when Beat Boost is high, shown as a three-stop colour
// gradient. Main thread, except setup (ComputeVisualizer).
class SmoothLifeVisualizer final : public ComputeVisualizer {
public:
    SmoothLifeVisualizer();

    std::vector<TunableParameter> parameters() override;
    PerformanceCost performanceCost() const override { return PerformanceCost::medium; }
    bool usesPersonMask() const override;
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;
    void releaseSubclassResources() override;

    // The texture holding the current state (red), none before the first frame.
    const std::shared_ptr<Texture>& currentState() const {
        return pingPongIndex == 0 ? stateA : stateB;
    }
    // Update steps of the last frame.
    int stepsLastFrame() const { return lastStepCount; }

    // The largest outer radius the neighbourhood reaches (the top of its range): a larger value
    // would make every cell read thousands of others.
    static constexpr double largestOuterRadius = 18;

    struct InitU {
        std::uint32_t simW, simH;
        float seed, density;
    };
    struct StepU {
        float birth1, birth2, death1, death2, smoothness, innerR, outerR;
        std::uint32_t simW, simH;
        float t;
        std::uint32_t _pad0, _pad1;
    };
    struct InjectU {
        float maskSeedRate, randomSeedRate, t;
        std::uint32_t simW, simH, hasMask, _pad0, _pad1;
    };
    struct PresentU {
        Float4 colorDead, colorMid, colorAlive;
        std::uint32_t outW, outH, _pad3, _pad4;
    };

private:
    void makePingPong(const Size& frameSize, CommandBuffer& commandBuffer);

    double birth1 = 0.278;
    double birth2 = 0.365;
    double death1 = 0.267;
    double death2 = 0.445;
    double smoothness = 0.028;
    double innerRadius = 4;
    double outerRadius = 12;
    double maskSeedRate = 0.25;
    double maskInfluence = 1;
    double randomSeedRate = 0.005;
    double beatBoost = 0.3;
    double subSteps = 1;
    double aliveR = 0.95;
    double aliveG = 0.85;
    double aliveB = 0.3;
    double deadR = 0.05;
    double deadG = 0.06;
    double deadB = 0.08;
    double midR = 0.55;
    double midG = 0.3;
    double midB = 0.15;

    std::unique_ptr<ShaderProgram> updatePipeline;
    std::unique_ptr<ShaderProgram> injectPipeline;
    std::unique_ptr<ShaderProgram> presentPipeline;
    std::unique_ptr<ShaderProgram> initPipeline;
    std::unique_ptr<UniformBuffer> uniforms;

    std::shared_ptr<Texture> stateA;
    std::shared_ptr<Texture> stateB;
    int pingPongIndex = 0;
    Size lastExtent;
    bool needsInit = true;
    std::int64_t frameCounter = 0;
    int lastStepCount = 0;
};

}  // namespace lumetra
