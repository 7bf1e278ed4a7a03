#pragma once

#include "Styles/PixelUnitValue.h"
#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "bloom": the picture with a glow of its blur added.
class BloomStyle final : public Style {
public:
    std::string_view id() const override { return "bloom"; }
    std::string_view name() const override { return "Bloom"; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext& ctx) override;

    // The blur's standard deviation.
    PixelUnitValue radiusValue{12};
    double intensity = 1.0;
};

}  // namespace lumetra
