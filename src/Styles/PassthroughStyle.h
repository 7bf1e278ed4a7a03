#pragma once

#include "Styles/Style.h"

namespace lumetra {

// "None": the picture as it comes. Stands in the stack when no other style is on.
class PassthroughStyle final : public Style {
public:
    std::string_view id() const override { return "passthrough"; }
    std::string_view name() const override { return "None"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    Image apply(const Image& image, const StyleContext&) override { return image; }
};

}  // namespace lumetra
