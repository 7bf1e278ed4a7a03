#pragma once

#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "desaturate": colour taken out by amount, with contrast and brightness.
class DesaturateStyle final : public Style {
public:
    std::string_view id() const override { return "desaturate"; }
    std::string_view name() const override { return "Desaturate"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext& ctx) override;

    double amount = 1.0;
    double contrast = 1.0;
    double brightness = 0;
};

}  // namespace lumetra
