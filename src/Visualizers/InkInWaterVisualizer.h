#pragma once

#include "Platform/GPU/ShaderProgram.h"
#include "Platform/GPU/UniformBuffer.h"
#include "Visualizers/ComputeVisualizer.h"

#include <memory>

namespace lumetra {

// A dye field at half the frame's resolution, carried along a curl-noise flow, pushed outwards
// from the centre on the beat, faded every frame and fed with ink along the person's outline,
// or without a person mask from three emitters orbiting the centre. Shown upsampled with
// premultiplied alpha. Main thread, except setup on the warm-up queue.
class InkInWaterVisualizer final : public ComputeVisualizer {
public:
    InkInWaterVisualizer();

    bool usesPersonMask() const override { return maskInfluence_ > 0.001; }
    std::vector<TunableParameter> parameters() override;
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;
    void releaseSubclassResources() override;

    // Where a dye channel stops growing: far above white, below the half-float limit.
    static constexpr float dyeLimit = 1024;

    // The newest dye field (simulation size), for tests.
    const std::shared_ptr<Texture>& dye() const { return dyeA_; }

    // The host record of the block "Uniforms" (80 bytes).
    struct Uniforms {
        float simSize[2];
        float outSize[2];
        float t;
        float dt;
        float beatPulse;
        float beatForce;
        float maskInfluence;
        float dyeFade;
        float swirlStrength;
        float swirlScale;
        // rgb, the fourth float 0.
        float ink[4];
        std::int32_t hasMask;
        std::int32_t _pad0;
        std::int32_t _pad1;
        std::int32_t _pad2;
    };

private:
    double dyeFade_ = 0.985;
    double beatForce_ = 0.85;
    double maskInfluence_ = 1;
    double swirlStrength_ = 0.55;
    double swirlScale_ = 0.012;
    double inkR_ = 0.95;
    double inkG_ = 0.3;
    double inkB_ = 0.05;

    std::unique_ptr<ShaderProgram> stepPSO_;
    std::unique_ptr<ShaderProgram> presentPSO_;
    std::unique_ptr<ShaderProgram> clearPSO_;
    std::unique_ptr<UniformBuffer> uniforms_;
    std::shared_ptr<Texture> dyeA_;
    std::shared_ptr<Texture> dyeB_;
    std::shared_ptr<Texture> dummyMask_;
    Size lastExtent_;
    bool needsClear_ = true;
};

}  // namespace lumetra
