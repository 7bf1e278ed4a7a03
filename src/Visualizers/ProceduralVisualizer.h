#pragma once

#include "Platform/Image/ImageKernel.h"
#include "Styles/ShaderPrewarmable.h"
#include "Visualizers/Visualizer.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

// Base of the visualizers that draw their layer with one image-layer kernel. The subclass gives
// the kernel's GLSL source and, each frame, its arguments; the base compiles the source once
// (on the warm-up thread when it gets there first), clamps every image argument to its extent,
// applies the kernel over the frame's extent, crops the result and hands it to postProcess.
//
// The source is ImageKernel GLSL in which the kernel function is marked with the word `kernel`
// before its return type, as in `kernel vec4 tunnel(Sampler src, float time) { ... }`; the
// first marked function is the kernel, other functions are helpers. Each distinct source is
// compiled once per process, whichever look or thread reaches it first; every look keeps its
// own kernel, so a class that carries many looks with their own sources gets one kernel per
// look. A failed compile is final.
//
// Main thread, except prewarm(), which may run on the shader warm-up queue.
class ProceduralVisualizer : public Visualizer, public ShaderPrewarmable {
public:
    ProceduralVisualizer(std::string id, std::string name, VisualizerBlend blend);

    std::string_view id() const final { return id_; }
    std::string_view name() const final { return name_; }
    VisualizerBlend blend() const final { return blend_; }

    virtual std::string kernelSource() const = 0;
    // The kernel's arguments in the order of its parameters. Images need not be clamped.
    virtual std::vector<KernelArgument> kernelArguments(const VisualizerFrame& frame) = 0;

    // Compiles the kernel now.
    void prewarm() override;
    // The part of each input that an output rectangle reads: the whole frame in the base, so a
    // kernel may sample its inputs anywhere in the frame. A kernel that reads its inputs only
    // at the output position may answer outputRect.
    virtual Rect regionOfInterest(const Rect& outputRect, const Rect& inputExtent,
                                  double unitScale) const;
    std::optional<Image> render(const VisualizerFrame& frame) override;
    // The cropped layer to the final one (a palette grade, say); the base returns it unchanged.
    virtual Image postProcess(const Image& image, const VisualizerFrame& frame);

protected:
    // The compiled kernel, compiled on the first call; none after a failure.
    std::shared_ptr<ImageKernel> kernel();

private:
    std::string id_;
    std::string name_;
    VisualizerBlend blend_;
    std::mutex kernelLock_;
    std::shared_ptr<ImageKernel> cachedKernel_;
    bool kernelCompileAttempted_ = false;
};

}  // namespace lumetra
