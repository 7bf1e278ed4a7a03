#pragma once

#include "Styles/PixelUnitValue.h"
#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "halftone": a monochrome dot screen centred on the picture.
class HalftoneStyle final : public Style {
public:
    std::string_view id() const override { return "halftone"; }
    std::string_view name() const override { return "Halftone"; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext& ctx) override;

    // The grid's cell width.
    PixelUnitValue widthValue{8};
    double sharpness = 0.48;
};

}  // namespace lumetra
