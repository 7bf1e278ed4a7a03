#pragma once

#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "pulsing-thermal": the thermal picture brightening and gaining contrast between beats.
class PulsingThermalStyle final : public Style {
public:
    std::string_view id() const override { return "pulsing-thermal"; }
    std::string_view name() const override { return "Pulse Thermal"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::medium; }
    Image apply(const Image& image, const StyleContext& ctx) override;
};

}  // namespace lumetra
