#pragma once

#include "Styles/ShaderPrewarmable.h"
#include "Visualizers/ConcertPalettes.h"
#include "Visualizers/Visualizer.h"

#include <memory>

namespace lumetra {

// "viz-palette-grade": the whole program picture graded with a concert palette, over the picture
// beneath (source over, so it replaces it wherever that is opaque). Hidden from the library.
// Main thread, except prewarm.
class PaletteGradeVisualizer final : public Visualizer, public ShaderPrewarmable {
public:
    static constexpr PaletteGrade defaults{1, 0, 0.85, 1.15, 1.0};

    // Installs the palette kernel's warm-up step.
    PaletteGradeVisualizer();

    std::string_view id() const override { return "viz-palette-grade"; }
    std::string_view name() const override { return "Palette Grade"; }
    bool isVisibleInLibrary() const override { return false; }
    PerformanceCost performanceCost() const override { return PerformanceCost::medium; }
    std::vector<TunableParameter> parameters() override { return grade.parameters(defaults); }
    VisualizerBlend blend() const override { return VisualizerBlend::sourceOver; }
    std::optional<Image> render(const VisualizerFrame& frame) override;
    // Forces the one compilation of the palette kernel. Any thread.
    void prewarm() override { ConcertPalettes::paletteKernel(); }

    PaletteGrade grade = defaults;
};

}  // namespace lumetra
