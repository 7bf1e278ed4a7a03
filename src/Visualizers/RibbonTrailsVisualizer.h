#pragma once

#include "Platform/GPU/RenderPipeline.h"
#include "Platform/GPU/StorageBuffer.h"
#include "Visualizers/ComputeVisualizer.h"

#include <cstdint>
#include <memory>

namespace lumetra {

// 200 silky ribbons: each head flies through the brush flock's curl-noise flow, steered by the
// person's silhouette and pushed out by the beat, and a tail of 32 points chases it with a
// frame-rate independent lag; every frame the chains are drawn afresh as tapered, feathered
// strips added together on a cleared output. Main thread, except setup (ComputeVisualizer).
class RibbonTrailsVisualizer final : public ComputeVisualizer {
public:
    // ribbons: how many, the design's 200 unless a test wants fewer for a long run.
    explicit RibbonTrailsVisualizer(int ribbons = defaultRibbonCount);

    std::vector<TunableParameter> parameters() override;
    PerformanceCost performanceCost() const override { return PerformanceCost::medium; }
    bool usesPersonMask() const override { return maskInfluence > 0.001; }
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;

    static constexpr int defaultRibbonCount = 200;
    static constexpr int segmentsPerRibbon = 32;
    // The ribbons and their chains (ribbon r owns segments r × 32 to r × 32 + 31, the head
    // first), none before setup.
    const StorageBuffer* ribbons() const { return ribbonBuffer.get(); }
    const StorageBuffer* segments() const { return segmentBuffer.get(); }

    struct Ribbon {
        Float2 headPos, headVel;
        Float4 hue;
        float phase, _pad0, _pad1, _pad2;
    };
    struct RibbonSegment {
        Float2 pos;
    };
    struct Uniforms {
        Float2 frameSize;
        float t, dt, beatPulse, beatPunch, maskInfluence, maskAttract, curlScale, curlSpeed,
            damping, chaseRate, ribbonWidth, brightness, _pad0, _pad1;
        Float4 hueA, hueB;
        std::int32_t ribbonCount, segmentsPerRibbon, initFlag, _pad2;
    };

private:
    double curlScale = 0.003;
    double curlSpeed = 0.5;
    double maskInfluence = 1.0;
    double maskAttract = 0.6;
    double damping = 0.965;
    double chaseRate = 8;
    double ribbonWidth = 4;
    double brightness = 1.6;
    double hueA_R = 1.0;
    double hueA_G = 0.78;
    double hueA_B = 0.3;
    double hueB_R = 0.95;
    double hueB_G = 0.4;
    double hueB_B = 0.95;
    double beatPunch = 0.4;

    const int ribbonCount;
    std::unique_ptr<StorageBuffer> ribbonBuffer;
    std::unique_ptr<StorageBuffer> segmentBuffer;
    std::unique_ptr<ShaderProgram> headPipeline;
    std::unique_ptr<ShaderProgram> propagatePipeline;
    std::unique_ptr<RenderPipeline> renderPipeline;
    std::unique_ptr<UniformBuffer> uniforms;
    bool simInited = false;
    Size lastExtent;
};

}  // namespace lumetra
