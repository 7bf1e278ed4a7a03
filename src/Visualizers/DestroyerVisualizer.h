#pragma once

#include "Platform/GPU/ShaderProgram.h"
#include "Platform/GPU/UniformBuffer.h"
#include "Styles/PixelUnitValue.h"
#include "Visualizers/ComputeVisualizer.h"

#include <memory>

namespace lumetra {

// Shatters the performer: inside the person mask the camera picture breaks into square cells
// that jitter and fall apart, with a chromatic split, sparks on the silhouette's edge, a neon
// outline and a darkened body; outside it the camera passes through. The "kick" and "snare"
// triggers and the beat drive it. One kernel redraws the whole frame, opaque. No state beyond
// the camera texture. Main thread, except setup.
class DestroyerVisualizer final : public ComputeVisualizer {
public:
    DestroyerVisualizer();

    bool usesPersonMask() const override { return true; }
    std::vector<TunableParameter> parameters() override;
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;

    // The host record of the block "Uniforms" (96 bytes).
    struct Uniforms {
        float frameSize[2];
        float time;
        float beatPulse;
        float shatterStrength;
        float sparkStrength;
        float edgeGlow;
        float cellSize;
        float beatReact;
        float interiorDarken;
        float bassEnv;
        float snareEnv;
        // rgb, the fourth float 0.
        float sparkColor[4];
        float edgeColor[4];
        std::uint32_t hasMask;
        std::uint32_t _pad0;
        std::uint32_t _pad1;
        std::uint32_t _pad2;
    };

    // The record of the last frame drawn, for tests.
    const Uniforms& lastUniforms() const { return lastUniforms_; }

private:
    double shatterStrength_ = 0.018;
    double sparkStrength_ = 0.62;
    double edgeGlow_ = 0.46;
    PixelUnitValue cellSizeValue_{18};
    double beatReact_ = 0.42;
    double bassEnvelope_ = 0.45;
    double interiorDarken_ = 0.3;
    double sparkR_ = 2.6;
    double sparkG_ = 1.3;
    double sparkB_ = 0.4;
    double edgeR_ = 1.0;
    double edgeG_ = 0.7;
    double edgeB_ = 1.2;

    std::unique_ptr<ShaderProgram> pipeline_;
    std::shared_ptr<Texture> cameraTexture_;
    std::unique_ptr<UniformBuffer> uniforms_;
    Uniforms lastUniforms_{};
};

}  // namespace lumetra
