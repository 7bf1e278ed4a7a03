#pragma once

#include "Platform/GPU/ShaderProgram.h"
#include "Platform/GPU/UniformBuffer.h"
#include "Visualizers/ComputeVisualizer.h"

#include <atomic>
#include <memory>
#include <string>

namespace lumetra::testing {

// A compute visualizer for tests and benchmarks, with state of its own: a per-pixel counter of
// frames since the state was last cleared. Its output, per pixel:
//   red   = 1 on texel row 0 (the top row of the picture), else counter / 255;
//   green = the person mask (0 without one);
//   blue  = the upstream picture's red (0 unless readsUpstream);
//   alpha = 1.
class TestComputeVisualizer final : public ComputeVisualizer {
public:
    enum class Source { good, brokenSyntax, missingKernel };

    explicit TestComputeVisualizer(std::string id = "viz-test-compute",
                                   Source source = Source::good, bool readsUpstream = false);

    std::string metalSource() const override;
    bool setup(GPUDevice& device, const ComputeLibrary& library) override;
    void tick(CommandBuffer& commandBuffer, Texture& target, const VisualizerFrame& frame,
              GPUDevice& device) override;
    void releaseSubclassResources() override;

    // Thread safe.
    int setupCount() const { return setupCount_.load(); }
    const std::string& setupThread() const { return setupThread_; }
    float lastDeltaTime() const { return lastDeltaTime_; }
    const std::shared_ptr<Texture>& lastMask() const { return lastMask_; }
    const std::shared_ptr<Texture>& stateTexture() const { return state_; }

    // The host record of the uniform block "Uniforms", std140 with explicit pads.
    struct Uniforms {
        float width;
        float height;
        float time;
        float hasMask;
        float hasUpstream;
        float _pad0;
        float _pad1;
        float _pad2;
    };

private:
    Source source_;
    bool readsUpstream_;
    std::atomic<int> setupCount_{0};
    std::string setupThread_;
    std::unique_ptr<ShaderProgram> accumulate_;
    std::unique_ptr<ShaderProgram> present_;
    std::unique_ptr<UniformBuffer> uniforms_;
    std::shared_ptr<Texture> state_;
    std::shared_ptr<Texture> upstream_;
    Size lastExtent_;
    bool needsClear_ = true;
    float lastDeltaTime_ = 0;
    std::shared_ptr<Texture> lastMask_;
};

}  // namespace lumetra::testing
