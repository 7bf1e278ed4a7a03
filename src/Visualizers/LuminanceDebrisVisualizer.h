#pragma once

#include "Platform/GPU/ShaderProgram.h"
#include "Platform/GPU/UniformBuffer.h"
#include "Visualizers/ComputeVisualizer.h"

#include <memory>

namespace lumetra {

// The bright parts of the picture shed debris: streaks running sideways along noisy rows from
// every pixel above a luminance threshold, flecks over bright areas and a glow on bright edges,
// accumulated in the output texture itself and fading by a per-frame decay; added to the
// picture. Main thread, except setup.
class LuminanceDebrisVisualizer final : public ComputeVisualizer {
public:
    LuminanceDebrisVisualizer();

    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;

    // The host record of the block "Uniforms" (96 bytes).
    struct Uniforms {
        float frameSize[2];
        float t;
        float dt;
        float beatPulse;
        float threshold;
        float spawnGain;
        float streakLength;
        float decay;
        float noiseGate;
        float beatReactivity;
        float debrisAmount;
        float brightness;
        float _pad0;
        float _pad1;
        float _pad2;
        // rgb, the fourth float 0.
        float hue[4];
        std::int32_t resetFlag;
        std::int32_t _pad3;
        std::int32_t _pad4;
        std::int32_t _pad5;
    };

    // The record of the last frame drawn, for tests.
    const Uniforms& lastUniforms() const { return lastUniforms_; }

private:
    double luminanceThreshold_ = 0.54;
    double spawnGain_ = 1.35;
    double streakLength_ = 150;
    double decay_ = 0.9;
    double noiseGate_ = 0.36;
    double beatReactivity_ = 1.35;
    double debrisAmount_ = 0.65;
    double brightness_ = 1.25;
    double hueR_ = 1;
    double hueG_ = 0.92;
    double hueB_ = 0.62;

    std::unique_ptr<ShaderProgram> debrisPipeline_;
    std::shared_ptr<Texture> upstreamTexture_;
    std::unique_ptr<UniformBuffer> uniforms_;
    bool accumulatorReady_ = false;
    // The output texture of the previous frame. Held weakly: a texture made after that one was
    // freed must not pass for it, as its address or GL name could.
    std::weak_ptr<Texture> lastTarget_;
    Uniforms lastUniforms_{};
};

}  // namespace lumetra
