/*
 * Turns a stored kernel source and a list of parameter specs into a working look. values_ holds
 * the specs and their numbers: parameters() offers them for tuning, and kernelArguments() reads
 * them back for each frame as kernel inputs. The kernel's output then goes through postProcess(),
 * which grades it with the public palette fields. Those fields never reach the look's own kernel,
 * so a palette change leaves its arguments alone.
 */
#include "Visualizers/ConcertKernelVisualizer.h"

#include "Styles/PlainParameter.h"
#include "Styles/UnitScale.h"

#include <algorithm>

namespace lumetra {

ConcertKernelVisualizer::ConcertKernelVisualizer(std::string id, std::string name,
                                                 VisualizerBlend blend, PerformanceCost cost,
                                                 std::vector<ConcertKernelParameter> parameters,
                                                 double paletteIndex, double paletteAmount,
                                                 std::string source)
    : ProceduralVisualizer(std::move(id), std::move(name), blend),
      paletteIndex(paletteIndex),
      paletteAmount(paletteAmount),
      source_(std::move(source)),
      cost_(cost),
      values_(std::move(parameters)),
      originalPaletteIndex_(paletteIndex),
      originalPaletteAmount_(paletteAmount) {
    ConcertPalettes::installWarmUpStep();
}

bool ConcertKernelVisualizer::isVisibleInLibrary() const {
    return std::find(hiddenFromLibraryIDs.begin(), hiddenFromLibraryIDs.end(), id()) ==
           hiddenFromLibraryIDs.end();
}

std::vector<TunableParameter> ConcertKernelVisualizer::parameters() {
    std::vector<TunableParameter> list = values_.parameters();
    const auto palettes = ConcertPalettes::all();
    // The guard keeps size() - 1 from wrapping on an empty list; twelve palettes give a last index
    // of 11.
    const double lastPalette = palettes.empty() ? 0 : double(palettes.size() - 1);
    // The default is the constructor's copy, because the public paletteIndex can change later;
    // paletteAmount has a copy for the same reason.
    list.push_back(plainParameter("paletteIndex", "Palette 0-11", {0, lastPalette},
                                  originalPaletteIndex_, paletteIndex, "%.0f"));
    list.push_back(plainParameter("paletteMorph", "Morph To Next", {0, 1}, originalPaletteMorph,
                                  paletteMorph));
    list.push_back(plainParameter("paletteAmount", "Color Amount", {0, 1.5}, originalPaletteAmount_,
                                  paletteAmount));
    list.push_back(plainParameter("paletteContrast", "Palette Contrast", {0.4, 2.5},
                                  originalPaletteContrast, paletteContrast));
    return list;
}

double ConcertKernelVisualizer::effectiveValue(std::size_t index, double unitScale) const {
    return values_.value(index, unitScale);
}

std::vector<KernelArgument> ConcertKernelVisualizer::kernelArguments(const VisualizerFrame& frame) {
    const double scale = unitScale(frame.extent.width);
    std::vector<KernelArgument> arguments;
    arguments.reserve(1 + kernelValueCount + 4);
    arguments.emplace_back(frame.upstream);
    // The kernel's signature has six value slots whatever the number of specs, so the loop runs to
    // kernelValueCount; stopping early would shift width, height, time and beat into the wrong
    // slots.
    for (std::size_t i = 0; i < kernelValueCount; ++i) {
        arguments.emplace_back(float(effectiveValue(i, scale)));
    }
    arguments.emplace_back(float(frame.extent.width));
    arguments.emplace_back(float(frame.extent.height));
    arguments.emplace_back(float(frame.time));
    arguments.emplace_back(float(frame.beatPulse()));
    return arguments;
}

Image ConcertKernelVisualizer::postProcess(const Image& image, const VisualizerFrame& frame) {
    return ConcertPalettes::apply(image, frame.extent, paletteIndex, paletteMorph, paletteAmount,
                                  paletteContrast, 1.0);
}

}  // namespace lumetra
