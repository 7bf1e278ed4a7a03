#pragma once

#include "Platform/GPU/RenderPipeline.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/GPU/StorageBuffer.h"
#include "Platform/GPU/UniformBuffer.h"
#include "Styles/PixelUnitValue.h"
#include "Visualizers/ComputeVisualizer.h"

#include <array>
#include <cstdint>
#include <memory>

namespace lumetra {

// 48 soft metaballs, each orbiting a base point of its own, summed into an inverse-square field
// and cut at a smooth threshold into glowing membranes of three hues. Radii swell with the beat;
// while a person mask is present the base points drift towards the frame's centre. A compute
// pass moves the balls in a storage buffer, a raster pass evaluates the field over the frame.
// Main thread, except setup on the warm-up queue.
class MetaballFieldVisualizer final : public ComputeVisualizer {
public:
    static constexpr int ballCount = 48;

    MetaballFieldVisualizer();

    bool usesPersonMask() const override { return maskInfluence_ > 0.001; }
    std::vector<TunableParameter> parameters() override;
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;
    // Keeps the buffer and programs; the next frame starts again from the initial layout.
    void releaseSubclassResources() override { needsLayout_ = true; }

    // One ball of the storage buffer (std430, 40 bytes). Positions are fractions of the frame,
    // (0, 0) at the top-left corner.
    struct Metaball {
        float basePos[2];
        float pos[2];
        // Radians.
        float phase[2];
        float freq[2];
        float radSeed;
        // 0, 1 or 2: hue A, B or C.
        std::int32_t hueIdx;
    };

    // The host record of the block "Uniforms" (128 bytes), read by all three stages.
    struct Uniforms {
        float frameSize[2];
        // The frame's centre in pixels ("centroid" is a GLSL keyword).
        float centroidPx[2];
        float t;
        float dt;
        float beatPulse;
        float beatBoost;
        float orbitRadiusPx;
        float orbitSpeed;
        float ballRadius;
        float ballRadiusVar;
        float threshold;
        float smoothness;
        float maskInfluence;
        float maskPresent;
        float brightness;
        std::int32_t metaballCount;
        std::int32_t _pad0;
        std::int32_t _pad1;
        // rgb, the fourth float 0.
        float hueA[4];
        float hueB[4];
        float hueC[4];
    };

    // The balls' storage buffer, for tests; none before setup.
    const StorageBuffer* metaballs() const { return metaballBuffer_.get(); }

    // The layout every start and every restart begins from, the same on every launch.
    static std::array<Metaball, ballCount> initialLayout();

private:
    double orbitRadius_ = 0.18;
    double orbitSpeed_ = 0.3;
    PixelUnitValue ballRadiusValue_{60};
    double ballRadiusVar_ = 0.4;
    double threshold_ = 1.2;
    double smoothness_ = 0.4;
    double maskInfluence_ = 0.9;
    double beatPulse_ = 0.5;
    double brightness_ = 1.5;
    double hueAR_ = 1.0;
    double hueAG_ = 0.78;
    double hueAB_ = 0.3;
    double hueBR_ = 0.95;
    double hueBG_ = 0.4;
    double hueBB_ = 0.95;
    double hueCR_ = 0.5;
    double hueCG_ = 1.0;
    double hueCB_ = 0.85;

    std::unique_ptr<StorageBuffer> metaballBuffer_;
    // Per ball, written by the update pass for the raster pass: centre in pixels and r², its hue.
    std::unique_ptr<StorageBuffer> discBuffer_;
    std::unique_ptr<ShaderProgram> updatePipeline_;
    std::unique_ptr<RenderPipeline> renderPipeline_;
    std::unique_ptr<UniformBuffer> uniforms_;
    // The buffer is filled in setup; a release asks for the initial layout again.
    bool needsLayout_ = false;
};

}  // namespace lumetra
