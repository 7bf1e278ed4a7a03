#pragma once

#include "Styles/GeometricStyle.h"

#include <memory>

namespace lumetra {

// "kaleidoscope": mirrored wedges about the picture's centre; the person mask follows.
class KaleidoscopeStyle final : public GeometricStyle {
public:
    std::string_view id() const override { return "kaleidoscope"; }
    std::string_view name() const override { return "Kaleidoscope"; }
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext&) override;
    Image transformMask(const Image& mask, const StyleContext& ctx) override {
        return apply(mask, ctx);
    }

    // Used as a whole number of slices (toward zero).
    double count = 8;

    // The kaleidoscope of both kaleidoscope styles, about the centre of the image's extent,
    // cropped to it; the image itself for a count below 1 or values that are not numbers.
    static Image kaleidoscoped(const Image& image, double count, double angle);
};

}  // namespace lumetra
