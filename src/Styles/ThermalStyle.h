/*
 * Runs the thermal filter and passes its result straight to finish(), so an empty result shows the
 * unfiltered picture. The context is ignored: neither time nor beat changes the look.
 */
#pragma once

#include "Platform/Image/ImageFilters.h"
#include "Styles/Style.h"
#include "Styles/StyleSupport.h"

#include <memory>

namespace lumetra {

// "thermal": the thermal false-colour ramp over the picture's luma.
class ThermalStyle final : public Style {
public:
    std::string_view id() const override { return "thermal"; }
    std::string_view name() const override { return "Thermal"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    Image apply(const Image& image, const StyleContext&) override {
        return StyleSupport::finish(ImageFilters::thermal(image), image);
    }
};

}  // namespace lumetra
