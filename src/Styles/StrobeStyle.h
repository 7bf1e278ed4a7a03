#pragma once

#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "strobe": a white flash added on every `beatsPerStrobe` beats, falling linearly over `duty` of
// the interval.
class StrobeStyle final : public Style {
public:
    std::string_view id() const override { return "strobe"; }
    std::string_view name() const override { return "Strobe"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext& ctx) override;

    // The flash's strength this frame: 0 when it is off (a duty of 0 never flashes).
    double level(const StyleContext& ctx) const;

    double beatsPerStrobe = 0.5;
    double duty = 0.1;
    double intensity = 0.62;
};

}  // namespace lumetra
