#pragma once

#include "Platform/GPU/RenderPipeline.h"
#include "Platform/GPU/StorageBuffer.h"
#include "Visualizers/ComputeVisualizer.h"

#include <cstdint>
#include <memory>

namespace lumetra {

// A swarm of 50,000 glowing particles on the GPU: they drift in the brush flock's curl-noise
// flow, gather on or circle the person's silhouette, are pushed out from the centre by the beat
// pulse and are added as Gaussian splats into the output texture, which fades by a constant
// factor each frame. Main thread, except setup (ComputeVisualizer).
class GoldSwarmVisualizer final : public ComputeVisualizer {
public:
    // particles: the swarm's size, the design's 50,000 unless a test wants a lighter swarm for
    // a long run.
    explicit GoldSwarmVisualizer(int particles = defaultParticleCount);

    std::vector<TunableParameter> parameters() override;
    PerformanceCost performanceCost() const override { return PerformanceCost::medium; }
    bool usesPersonMask() const override { return maskInfluence > 0.001; }
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;
    void releaseSubclassResources() override { accumulatorReady = false; }

    static constexpr int defaultParticleCount = 50000;
    // The particles, none before setup.
    const StorageBuffer* particles() const { return particleBuffer.get(); }

    struct Particle {
        Float2 pos, vel;
        float life, seed;
    };
    struct Uniforms {
        Float2 frameSize;
        float t, dt, beatPulse, beatPunch, maskInfluence, maskAttract, curlScale, curlSpeed,
            damping, particleSize, brightness, _pad0, _pad1, _pad2;
        Float4 hue;
        std::int32_t particleCount, initFlag;
        float _pad3, _pad4;
    };

private:
    double maskInfluence = 1.1;
    double maskAttract = 0.65;
    double decayFactor = 0.9;
    double curlScale = 0.0042;
    double curlSpeed = 0.7;
    double beatPunch = 0.65;
    double damping = 0.965;
    double particleSize = 5.5;
    double brightness = 1.0;
    double hueR = 1.0;
    double hueG = 0.78;
    double hueB = 0.3;

    const int particleCount;
    std::unique_ptr<StorageBuffer> particleBuffer;
    std::unique_ptr<ShaderProgram> updatePipeline;
    std::unique_ptr<RenderPipeline> renderPipeline;
    std::unique_ptr<ShaderProgram> decayPipeline;
    std::unique_ptr<UniformBuffer> uniforms;
    std::unique_ptr<UniformBuffer> decayUniforms;
    bool particlesInited = false;
    bool accumulatorReady = false;
    Size lastExtent;
};

}  // namespace lumetra
