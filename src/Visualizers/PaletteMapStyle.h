#pragma once

#include "Styles/Style.h"
#include "Visualizers/ConcertPalettes.h"

#include <memory>

namespace lumetra {

// "palette-map": the camera picture graded with a concert palette.
class PaletteMapStyle final : public Style {
public:
    static constexpr PaletteGrade defaults{1, 0, 0.75, 1.12, 1.0};

    // Installs the palette kernel's warm-up step.
    PaletteMapStyle();

    std::string_view id() const override { return "palette-map"; }
    std::string_view name() const override { return "Palette Map"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override { return grade.parameters(defaults); }
    Image apply(const Image& image, const StyleContext& ctx) override;

    PaletteGrade grade = defaults;
};

}  // namespace lumetra
