#pragma once

#include "Styles/PixelUnitValue.h"
#include "Styles/Style.h"

#include <memory>

namespace lumetra {

// "beat-smear-hit": a motion-blurred copy of the picture mixed over it on every hit.
class BeatSmearHitStyle final : public Style {
public:
    std::string_view id() const override { return "beat-smear-hit"; }
    std::string_view name() const override { return "Beat Smear Hit"; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext& ctx) override;

    double everyBeats = 1.0;
    double duty = 0.18;
    // How far the smear reaches each way at the height of a hit.
    PixelUnitValue radiusValue{18};
    // Radians.
    double angle = 0;
    double mix = 0.4;
    double curve = 1.8;
};

}  // namespace lumetra
