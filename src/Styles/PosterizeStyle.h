/*
 * Declares a low-cost style with one stored setting, levels, a public double that starts at 6 and
 * that code outside the class can change directly.
 */
#pragma once

#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "posterize": each channel reduced to a few levels.
class PosterizeStyle final : public Style {
public:
    std::string_view id() const override { return "posterize"; }
    std::string_view name() const override { return "Posterize"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext& ctx) override;

    double levels = 6;
};

}  // namespace lumetra
