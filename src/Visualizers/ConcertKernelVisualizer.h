#pragma once

#include "Visualizers/ConcertKernelParameter.h"
#include "Visualizers/ConcertPalettes.h"
#include "Visualizers/KernelParameterValues.h"
#include "Visualizers/ProceduralVisualizer.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// One class, many looks: a kernel of its own, up to six numeric inputs described by
// ConcertKernelParameters (lengths among them scale with the picture's width), a blend, a cost
// and a concert palette grade over the kernel's output. Every kernel takes the upstream
// picture, the six values, then the frame's width, height, time and beat pulse:
//
//   kernel vec4 look(Sampler src, float a, float b, float c, float d, float e, float f,
//                    float width, float height, float time, float beat)
//
// Each instance compiles its own source once (see ProceduralVisualizer). Main thread, except
// prewarm().
class ConcertKernelVisualizer final : public ProceduralVisualizer {
public:
    // Built and usable, but not listed in the look library.
    static constexpr std::array<std::string_view, 5> hiddenFromLibraryIDs = {
        "viz-concrete-veil", "viz-frequency-fence", "viz-halo-crown", "viz-smoke-xray",
        "viz-infrared-pulse-map"};
    // Numeric inputs the kernel takes before the frame's four.
    static constexpr std::size_t kernelValueCount = 6;
    static constexpr double originalPaletteMorph = 0;
    static constexpr double originalPaletteContrast = 1.08;

    // Installs the palette kernel's warm-up step.
    ConcertKernelVisualizer(std::string id, std::string name, VisualizerBlend blend,
                            PerformanceCost cost, std::vector<ConcertKernelParameter> parameters,
                            double paletteIndex, double paletteAmount, std::string source);

    bool isVisibleInLibrary() const override;
    PerformanceCost performanceCost() const override { return cost_; }
    // Each spec in order (a pixel spec as its hidden pixel parameter and its visible "Units"
    // one), then "paletteIndex", "paletteMorph", "paletteAmount", "paletteContrast".
    std::vector<TunableParameter> parameters() override;
    std::string kernelSource() const override { return source_; }
    // The upstream picture, the six effective values (zeros for missing specs), the extent's
    // width and height, the frame's time and beat pulse.
    std::vector<KernelArgument> kernelArguments(const VisualizerFrame& frame) override;
    // The palette grade of the kernel's output at brightness 1; none at an amount of 0.001 or
    // less.
    Image postProcess(const Image& image, const VisualizerFrame& frame) override;

    const std::vector<ConcertKernelParameter>& specs() const { return values_.specs(); }
    // The value the kernel gets for spec `index` at a unit scale: a pixel spec's legacy pixels
    // when set, else its units × the scale; a plain spec's value.
    double effectiveValue(std::size_t index, double unitScale) const;

    // The palette grade's current numbers, as the palette parameters set them (the grade's
    // brightness is always 1). Main thread.
    double paletteIndex;
    double paletteMorph = originalPaletteMorph;
    double paletteAmount;
    double paletteContrast = originalPaletteContrast;

private:
    std::string source_;
    PerformanceCost cost_;
    KernelParameterValues values_;
    double originalPaletteIndex_;
    double originalPaletteAmount_;
};

}  // namespace lumetra
