#pragma once

#include "Styles/PixelUnitValue.h"
#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "person-blur": the picture blurred where the person mask is bright, in proportion to it.
// Without a mask the picture is left as it is.
class PersonBlurStyle final : public Style {
public:
    std::string_view id() const override { return "person-blur"; }
    std::string_view name() const override { return "Person Blur"; }
    bool usesPersonMask() const override { return true; }
    PerformanceCost performanceCost() const override { return PerformanceCost::high; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext& ctx) override;

    PixelUnitValue radiusValue{30};
    // Scales the mask: 0 blurs nothing, 1 blurs the fully masked area fully.
    double intensity = 0.85;
};

}  // namespace lumetra
