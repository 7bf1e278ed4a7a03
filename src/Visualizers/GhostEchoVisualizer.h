#pragma once

#include "Platform/GPU/RenderPipeline.h"
#include "Platform/GPU/ShaderProgram.h"
#include "Platform/GPU/UniformBuffer.h"
#include "Visualizers/ComputeVisualizer.h"
#include "Visualizers/GhostEchoTimeline.h"

#include <array>
#include <cstdint>
#include <memory>

namespace lumetra {

// Leaves a trail of ghosts behind the performer: at a fixed interval the person mask is copied
// into one of twelve pooled textures, and every frame the copies are drawn as tinted
// silhouettes that drift, shrink towards the centre, turn in hue with their capture order and
// fade out over their lifetime, newer over older. Draws nothing without a person mask. A raster
// pass over the frame; the bookkeeping is GhostEchoTimeline's. Main thread, except setup.
class GhostEchoVisualizer final : public ComputeVisualizer {
public:
    GhostEchoVisualizer();

    bool usesPersonMask() const override { return true; }
    std::vector<TunableParameter> parameters() override;
    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;
    // The pool and the ghosts stay: a look enabled again goes on with its ghosts.

    // The host record of the block "GlobalU" (48 bytes).
    struct GlobalU {
        float frameSize[2];
        float _pad0[2];
        // rgb, the fourth float 0.
        float hue[4];
        // Radians per capture index.
        float hueShiftPerAge;
        std::int32_t snapshotCount;
        std::int32_t _pad1;
        std::int32_t _pad2;
    };

    const GhostEchoTimeline& timeline() const { return timeline_; }

private:
    void reallocateSnapshotPool(int width, int height);

    // Interval, lifetime, drift, shrink, brightness and opacity floor.
    GhostEchoTimeline::Settings settings_;
    double hueR_ = 0.95;
    double hueG_ = 0.4;
    double hueB_ = 0.95;
    double hueShiftPerAge_ = 30;

    GhostEchoTimeline timeline_;
    Size lastExtent_;
    // Textures that could not be made stay empty; a pool short of twelve is made again.
    std::array<std::unique_ptr<Texture>, GhostEchoTimeline::capacity> snapshotTexturePool_;
    int poolSize_ = 0;
    std::unique_ptr<RenderPipeline> renderPipeline_;
    std::unique_ptr<UniformBuffer> global_;
    std::unique_ptr<UniformBuffer> snapshots_;
};

}  // namespace lumetra
