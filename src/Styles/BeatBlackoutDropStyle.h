#pragma once

#include "Platform/Image/ImageFilters.h"
#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "beat-blackout-drop": the picture dropped toward black and grey on every hit.
class BeatBlackoutDropStyle final : public Style {
public:
    std::string_view id() const override { return "beat-blackout-drop"; }
    std::string_view name() const override { return "Beat Blackout Drop"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext& ctx) override;

    // The drop at strength s = hit × depth: contrast never below 0.15, saturation never below 0.
    ColorControls dropControls(double s) const;

    double everyBeats = 1.0;
    double duty = 0.12;
    double depth = 0.62;
    double desaturate = 0.45;
    double curve = 2.5;
};

}  // namespace lumetra
