#pragma once

#include "Visualizers/ComputeVisualizer.h"

#include <cstdint>
#include <memory>

namespace lumetra {

// Blows the camera picture out to white where it is bright: white cores above an exposed
// threshold, horizontal streaks of the bright parts, lit edges, flickering row bands and fine
// noise, extra burn inside the person mask, all under a fast scan pattern; the beat raises the
// exposure and lowers the threshold. A grey-white layer whose alpha is its brightness. Nothing
// is kept between frames. Main thread, except setup (ComputeVisualizer).
class WhiteoutReactorVisualizer final : public ComputeVisualizer {
public:
    WhiteoutReactorVisualizer();

    std::vector<TunableParameter> parameters() override;
    bool usesPersonMask() const override { return maskGain > 0.001; }
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;

    // 80 bytes; everything after hasMask is written 0.
    struct Uniforms {
        Float2 frameSize;
        float time, beatPulse, threshold, exposure, beatExposure, streakLength, streakGain,
            edgeGain, noiseGain, maskGain, amount;
        std::uint32_t hasMask;
        float _pad0, _pad1, _pad2, _pad3, _pad4, _pad5;
    };

private:
    double threshold = 0.58;
    double exposure = 1.05;
    double beatExposure = 1.1;
    double streakLength = 72;
    double streakGain = 0.78;
    double edgeGain = 0.65;
    double noiseGain = 0.16;
    double maskGain = 0.18;
    double amount = 0.66;

    std::unique_ptr<ShaderProgram> pipeline;
    std::unique_ptr<UniformBuffer> uniforms;
    std::shared_ptr<Texture> cameraTexture;
};

}  // namespace lumetra
