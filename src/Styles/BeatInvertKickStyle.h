/*
 * Declares a beat style whose public fields set how often the inverted flash comes, how long it
 * lasts, how strong it is and how it fades.
 */
#pragma once

#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "beat-invert-kick": the inverted picture flashed over it on every hit.
class BeatInvertKickStyle final : public Style {
public:
    std::string_view id() const override { return "beat-invert-kick"; }
    std::string_view name() const override { return "Beat Invert Kick"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    // The initial values of the fields below are repeated there as literals, so change both
    // together.
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext& ctx) override;

    // A value of 0.5 flashes twice a beat.
    double everyBeats = 1.0;
    double duty = 0.16;
    // The opacity of the inverted copy at the peak of a hit.
    double intensity = 0.55;
    double curve = 2.0;
};

}  // namespace lumetra
