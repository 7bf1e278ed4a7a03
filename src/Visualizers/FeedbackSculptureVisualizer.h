#pragma once

#include "Concurrency/LockedState.h"
#include "Render/TickAccumulator.h"
#include "Styles/PixelUnitValue.h"
#include "Visualizers/ComputeVisualizer.h"

#include <cstdint>
#include <memory>

namespace lumetra {

// A video-feedback loop on the GPU: each tick the previous state is resampled through a
// rotation, a zoom and an optional drifting warp about the centre, darkened, hue-rotated and
// boosted where bright; then light is injected along the person's outline, as a ring that grows
// with the beat pulse, and as a slowly wandering seed dot. Shown through a soft tone map. Fixed
// 1/60 s ticks. Main thread, except setup and the clear request (any thread).
class FeedbackSculptureVisualizer final : public ComputeVisualizer {
public:
    FeedbackSculptureVisualizer();

    std::vector<TunableParameter> parameters() override;
    PerformanceCost performanceCost() const override { return PerformanceCost::medium; }
    bool usesPersonMask() const override { return maskInjectAmount > 0.001; }
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;
    void releaseSubclassResources() override;

    // The newest state (RGBA), none before the first frame.
    const std::shared_ptr<Texture>& newestState() const { return stateA; }

    struct Uniforms {
        Float2 frameSize;
        float t, dt, beatPulse, zoom, rotation, decay, hueShift, warpAmount, warpScale, threshold,
            maskInjectAmount, beatInjectAmount, _pad0, _pad1;
        Float4 seedColor;
        float colorCycle;
        std::int32_t hasMask;
        float _pad2, _pad3;
    };

private:
    double zoom = 1.015;
    double rotation = 0.005;
    double decay = 0.96;
    double hueShift = 1.5;
    PixelUnitValue warpAmountValue{0};
    LockedState<bool> clearPending{false};
    double warpScale = 0.003;
    double threshold = 0;
    double maskInjectAmount = 0.85;
    double beatInjectAmount = 0.7;
    double seedR = 0.95;
    double seedG = 0.4;
    double seedB = 0.95;
    double colorCycle = 0.3;

    std::unique_ptr<ShaderProgram> warpPipeline;
    std::unique_ptr<ShaderProgram> injectPipeline;
    std::unique_ptr<ShaderProgram> presentPipeline;
    std::unique_ptr<ShaderProgram> clearPipeline;
    std::unique_ptr<UniformBuffer> uniforms;

    std::shared_ptr<Texture> stateA;
    std::shared_ptr<Texture> stateB;
    Size lastExtent;
    bool statesNeedClear = true;
    TickAccumulator tickAccumulator{1.0 / 60.0, 4, 1.0 / 60.0};
    std::int64_t simulationTicksRun = 0;
};

}  // namespace lumetra
