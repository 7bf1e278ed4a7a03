#pragma once

#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "person-darken": the picture darkened, desaturated and given a little contrast where the
// person mask is bright. Without a mask the picture is left as it is.
class PersonDarkenStyle final : public Style {
public:
    std::string_view id() const override { return "person-darken"; }
    std::string_view name() const override { return "Person Darken"; }
    bool usesPersonMask() const override { return true; }
    PerformanceCost performanceCost() const override { return PerformanceCost::high; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext& ctx) override;

    double amount = 0.42;
    double desaturate = 0.18;
};

}  // namespace lumetra
