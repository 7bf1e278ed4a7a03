#include "Visualizers/SilhouetteKernelVisualizer.h"

#include "Platform/Image/ImageFilters.h"
#include "Platform/Runtime/Log.h"
#include "Styles/UnitScale.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

constexpr double minimumPadding = 80;

}  // namespace

SilhouetteKernelVisualizer::SilhouetteKernelVisualizer(Look look)
    : look_(std::move(look)),
      values_(look_.parameters),
      kernel_(look_.kernelName, look_.source, ImageKernel::Inputs::clampedTextures,
              [id = look_.id](const std::string& error) {
                  Log::render.error("[{}] mask GLSL compile failed: {}", id, error);
              }) {}

std::vector<TunableParameter> SilhouetteKernelVisualizer::parameters() {
    return values_.parameters();
}

void SilhouetteKernelVisualizer::prewarm() {
    kernel_.get();
}

std::array<double, 6> SilhouetteKernelVisualizer::effectiveValues(double unitScale) const {
    std::array<double, 6> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = values_.value(i, unitScale);
    }
    return values;
}

double SilhouetteKernelVisualizer::roiPadding(double unitScale) const {
    const std::optional<double> longest = values_.longestPixels(unitScale);
    if (!longest) {
        return minimumPadding;
    }
    return std::ceil(std::max(minimumPadding, *longest + 2));
}

Image SilhouetteKernelVisualizer::fallbackMask(const VisualizerFrame& frame) {
    return ImageFilters::colorControls(frame.upstream,
                                       {.saturation = 0, .brightness = -0.15, .contrast = 2.2})
        .cropped(frame.extent);
}

std::array<float, 3> SilhouetteKernelVisualizer::audioArguments(const VisualizerFrame& frame) {
    if (!frame.audio) {
        return {0, 0, 0};
    }
    return {float(frame.audio->low), float(frame.audio->mid), float(frame.audio->high)};
}

std::optional<Image> SilhouetteKernelVisualizer::render(const VisualizerFrame& frame) {
    std::shared_ptr<ImageKernel> kernel = kernel_.get();
    if (!kernel) {
        return std::nullopt;
    }
    if (!frame.personMask && look_.requiresPersonMask) {
        return std::nullopt;
    }
    const bool hasMask = frame.personMask.has_value();
    Image mask = hasMask ? *frame.personMask : fallbackMask(frame);
    const Rect extent = frame.extent;
    const double scale = unitScale(extent.width);
    const std::array<double, 6> values = effectiveValues(scale);

    std::vector<KernelArgument> arguments;
    arguments.reserve(17);
    arguments.emplace_back(frame.upstream.clampedToExtent());
    arguments.emplace_back(mask.clampedToExtent());
    for (double value : values) {
        arguments.emplace_back(float(value));
    }
    arguments.emplace_back(float(extent.width));
    arguments.emplace_back(float(extent.height));
    arguments.emplace_back(float(frame.time));
    arguments.emplace_back(float(frame.beatPulse()));
    arguments.emplace_back(hasMask ? 1.0f : 0.0f);
    if (look_.usesAudio) {
        for (float band : audioArguments(frame)) {
            arguments.emplace_back(band);
        }
    }
    // Every input is read over the whole frame: the looks read farther than any fixed margin
    // (the sort up to 2.3 × its length sideways, the wall its pad of 0.055 × the short side),
    // and the inputs are clamped, so that is all any pixel can read. A frame is drawn whole, so
    // this costs nothing there; a part of it drawn alone prepares the whole inputs.
    Image layer =
        kernel->apply(extent, std::move(arguments), [extent](int, const Rect&) { return extent; });
    if (layer.isEmpty()) {
        return std::nullopt;
    }
    return layer.cropped(extent);
}

}  // namespace lumetra
