#pragma once

#include "Platform/GPU/RenderPipeline.h"
#include "Platform/GPU/StorageBuffer.h"
#include "Visualizers/ComputeVisualizer.h"

#include <cstdint>
#include <memory>

namespace lumetra {

// A flock of 8000 agents on the GPU painting calligraphic strokes: each drifts in a curl-noise
// flow, is pulled along or around the person's silhouette, turns its heading toward its
// velocity and stamps an oriented soft stroke into the output texture, which fades by a
// constant factor each frame. Agents age and respawn, also on the beat. Main thread, except
// setup (ComputeVisualizer).
class BrushFlockVisualizer final : public ComputeVisualizer {
public:
    // agents: the flock's size, the design's 8000 unless a test wants a lighter flock for a
    // long run.
    explicit BrushFlockVisualizer(int agents = defaultAgentCount);

    std::vector<TunableParameter> parameters() override;
    PerformanceCost performanceCost() const override { return PerformanceCost::medium; }
    bool usesPersonMask() const override { return maskInfluence > 0.001; }
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;
    void releaseSubclassResources() override { accumulatorReady = false; }

    static constexpr int defaultAgentCount = 8000;
    // The agents, none before setup.
    const StorageBuffer* agents() const { return agentBuffer.get(); }

    struct Agent {
        Float2 pos, vel, heading;
        float life, seed;
    };
    struct Uniforms {
        Float2 frameSize;
        float t, dt, beatPulse, curlScale, curlSpeed, maskInfluence, maskAttract, damping,
            headingSmooth, strokeLength, strokeWidth, velToLength, brightness, _pad0;
        Float4 ink;
        float beatRespawn;
        std::int32_t agentCount, initFlag;
        float _pad1, _pad2, _pad3;
    };

private:
    double curlScale = 0.0035;
    double curlSpeed = 0.5;
    double maskInfluence = 1.2;
    double maskAttract = 0.5;
    double damping = 0.96;
    double headingSmooth = 0.85;
    double strokeLength = 9;
    double strokeWidth = 2.5;
    double velToLength = 0.5;
    double decayFactor = 0.92;
    double brightness = 0.9;
    double inkR = 0.1;
    double inkG = 0.1;
    double inkB = 0.12;
    double beatRespawn = 0.3;

    const int agentCount;
    std::unique_ptr<StorageBuffer> agentBuffer;
    std::unique_ptr<ShaderProgram> updatePipeline;
    std::unique_ptr<ShaderProgram> decayPipeline;
    std::unique_ptr<RenderPipeline> renderPipeline;
    std::unique_ptr<UniformBuffer> uniforms;
    std::unique_ptr<UniformBuffer> decayUniforms;
    bool agentsInited = false;
    bool accumulatorReady = false;
    Size lastExtent;
};

}  // namespace lumetra
