#pragma once

#include "Platform/GPU/ShaderProgram.h"
#include "Platform/GPU/UniformBuffer.h"
#include "Styles/PixelUnitValue.h"
#include "Visualizers/ComputeVisualizer.h"

#include <memory>

namespace lumetra {

// Sets the performer's outline alight: a hot halo just outside the person mask, a bright rim on
// its edge, a faint glow over the body and sparks shooting sideways off the edge along hashed
// rows, all swelling with the beat. One kernel draws the layer from the mask; without a mask it
// burns around a synthetic, gently swaying figure. No state. Main thread, except setup.
class SilhouetteBurnFieldVisualizer final : public ComputeVisualizer {
public:
    SilhouetteBurnFieldVisualizer();

    bool usesPersonMask() const override { return true; }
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
        float haloRadius;
        float edgeGain;
        float burnStrength;
        float coreLight;
        float sparkStrength;
        float sparkLength;
        float sparkDensity;
        float sparkSpeed;
        float brightness;
        float unit;
        float _pad0;
        // rgb, the fourth float 0.
        float hue[4];
        std::int32_t hasMask;
        std::int32_t _pad1;
        std::int32_t _pad2;
        std::int32_t _pad3;
    };

private:
    PixelUnitValue haloRadiusValue_{34};
    double edgeGain_ = 1.55;
    double burnStrength_ = 0.92;
    double coreLight_ = 0.18;
    double sparkStrength_ = 0.72;
    PixelUnitValue sparkLengthValue_{82};
    double sparkDensity_ = 0.38;
    double sparkSpeed_ = 1.1;
    double brightness_ = 1.05;
    double hueR_ = 1.0;
    double hueG_ = 0.82;
    double hueB_ = 0.38;

    std::unique_ptr<ShaderProgram> burnPipeline_;
    std::unique_ptr<UniformBuffer> uniforms_;
};

}  // namespace lumetra
