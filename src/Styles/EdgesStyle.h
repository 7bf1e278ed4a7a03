/*
 * Declares a low-cost style with intensity as its one setting, and no state that changes from
 * frame to frame.
 */
#pragma once

#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "edges": the picture's edges, bright on black.
class EdgesStyle final : public Style {
public:
    std::string_view id() const override { return "edges"; }
    std::string_view name() const override { return "Edges"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext& ctx) override;

    // Repeated as a literal in parameters(), so change both together.
    double intensity = 4.5;
};

}  // namespace lumetra
