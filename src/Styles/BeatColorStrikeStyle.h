#pragma once

#include "Platform/Image/Color.h"
#include "Platform/Image/ImageFilters.h"
#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "beat-color-strike": a flash of exposure, contrast and warmth (or coolness) on every hit.
class BeatColorStrikeStyle final : public Style {
public:
    std::string_view id() const override { return "beat-color-strike"; }
    std::string_view name() const override { return "Beat Color Strike"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext& ctx) override;

    // The colour controls and the warmth matrix at hit strength e.
    ColorControls strikeControls(double e) const;
    ColorMatrix warmthMatrix(double e) const;

    double everyBeats = 1.0;
    double duty = 0.18;
    double exposure = 0.35;
    double contrast = 0.55;
    // Above 0 boosts red, below 0 blue; green a little either way.
    double warmth = 0.45;
    double curve = 2.0;
};

}  // namespace lumetra
