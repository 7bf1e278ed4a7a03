#pragma once

#include "Styles/ShaderPrewarmable.h"
#include "Visualizers/ConcertKernelParameter.h"
#include "Visualizers/KernelParameterValues.h"
#include "Visualizers/LookKernel.h"
#include "Visualizers/Visualizer.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace lumetra {

// A silhouette look's numeric input: the same description as a concert kernel look's.
using MaskKernelParameter = ConcertKernelParameter;

// One class, many looks drawn around the performer's outline: each instance carries its own
// kernel source (the silhouette pack's preamble and its code), up to six numeric inputs (lengths
// among them scale with the picture's width), a blend and two flags. Every kernel takes
//
//   vec4 look(Sampler src, Sampler mask, six floats, float width, float height, float time,
//             float beat, float hasMask [, float low, float mid, float high])
//
// the picture and the mask both clamped to their extents, the audio bands only when the look
// uses them (zeros without an audio frame). Without a person mask a look that requires one
// draws nothing; the others run on a hard grey copy of the picture (bright areas standing in
// for the person) with hasMask 0.
//
// Main thread, except prewarm().
class SilhouetteKernelVisualizer final : public Visualizer, public ShaderPrewarmable {
public:
    struct Look {
        std::string id;
        std::string name;
        VisualizerBlend blend = VisualizerBlend::sourceOver;
        bool requiresPersonMask = false;
        bool usesAudio = false;
        std::vector<MaskKernelParameter> parameters;
        // The kernel function's name and the complete source.
        std::string kernelName;
        std::string source;
    };

    explicit SilhouetteKernelVisualizer(Look look);

    std::string_view id() const override { return look_.id; }
    std::string_view name() const override { return look_.name; }
    bool usesPersonMask() const override { return true; }
    std::vector<TunableParameter> parameters() override;
    VisualizerBlend blend() const override { return look_.blend; }
    std::optional<Image> render(const VisualizerFrame& frame) override;
    void prewarm() override;

    bool requiresPersonMask() const { return look_.requiresPersonMask; }
    bool usesAudio() const { return look_.usesAudio; }
    const std::vector<MaskKernelParameter>& specs() const { return look_.parameters; }
    const std::string& source() const { return look_.source; }
    const std::string& kernelName() const { return look_.kernelName; }

    // The six numbers the kernel gets at a unit scale (zeros past the specs): a pixel spec's
    // legacy pixels when set, else its units × the scale; a plain spec's value.
    std::array<double, 6> effectiveValues(double unitScale) const;
    // The neighbourhood the looks' own samples need: 80 pixels, or the largest resolved pixel
    // length + 2 when that is more, up to a whole pixel. Some looks read farther (the sort, the
    // wall), so render() reads every input over the whole frame, which holds every read.
    double roiPadding(double unitScale) const;
    // "CIColorControls" of the picture at saturation 0, contrast 2.2, brightness −0.15, cropped.
    static Image fallbackMask(const VisualizerFrame& frame);
    // The low, mid and high bands, or zeros without an audio frame.
    static std::array<float, 3> audioArguments(const VisualizerFrame& frame);

private:
    Look look_;
    KernelParameterValues values_;
    LookKernel kernel_;
};

}  // namespace lumetra
