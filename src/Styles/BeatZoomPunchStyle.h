#pragma once

#include "Styles/GeometricStyle.h"

#include <memory>

namespace lumetra {

// "beat-zoom-punch": the picture zoomed in about its centre and mixed over itself on every
// hit; the person mask punches in with it.
class BeatZoomPunchStyle final : public GeometricStyle {
public:
    std::string_view id() const override { return "beat-zoom-punch"; }
    std::string_view name() const override { return "Beat Zoom Punch"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext& ctx) override;
    Image transformMask(const Image& mask, const StyleContext& ctx) override {
        return apply(mask, ctx);
    }

    double everyBeats = 1.0;
    double duty = 0.24;
    double zoom = 0.1;
    double mix = 0.7;
    double curve = 1.65;
};

}  // namespace lumetra
