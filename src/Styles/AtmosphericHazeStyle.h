#pragma once

#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "atmospheric-haze": a faint, slightly blue veil of blurred noise drifting at a fixed pixel
// speed, screened over the picture; its blur follows the unit scale.
class AtmosphericHazeStyle final : public Style {
public:
    std::string_view id() const override { return "atmospheric-haze"; }
    std::string_view name() const override { return "Haze"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::high; }
    Image apply(const Image& image, const StyleContext& ctx) override;
};

}  // namespace lumetra
