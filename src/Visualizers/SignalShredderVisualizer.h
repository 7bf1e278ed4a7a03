#pragma once

#include "Visualizers/ComputeVisualizer.h"

#include <cstdint>
#include <memory>

namespace lumetra {

// The camera picture as a damaged analogue signal: a high-contrast monochrome image torn into
// bands that jump sideways, blocks of rows shifted together, single rows that snap far out,
// scan lines, dropped line pairs and edge ringing; the tearing grows with the beat and follows
// the person mask. Nothing is kept between frames. Main thread, except setup
// (ComputeVisualizer).
class SignalShredderVisualizer final : public ComputeVisualizer {
public:
    SignalShredderVisualizer();

    std::vector<TunableParameter> parameters() override;
    PerformanceCost performanceCost() const override { return PerformanceCost::medium; }
    bool usesPersonMask() const override { return maskTear > 0.001; }
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;

    // The 60 bytes of the record, then 12 bytes of padding.
    struct Uniforms {
        Float2 frameSize;
        float time, beatPulse, intensity, bandHeight, offset, tearFrequency, scanlineGain, contrast,
            threshold, beatReact, maskTear, amount;
        std::uint32_t hasMask;
        float _pad0, _pad1, _pad2;
    };

private:
    double intensity = 0.55;
    double bandHeight = 22;
    double offset = 36;
    double tearFrequency = 0.34;
    double scanlineGain = 0.28;
    double contrast = 1.25;
    double threshold = 0.22;
    double beatReact = 0.5;
    double maskTear = 0.18;
    double amount = 0.74;

    std::unique_ptr<ShaderProgram> pipeline;
    std::unique_ptr<UniformBuffer> uniforms;
    std::shared_ptr<Texture> cameraTexture;
};

}  // namespace lumetra
