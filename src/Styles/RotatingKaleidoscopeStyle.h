#pragma once

#include "Styles/GeometricStyle.h"

#include <memory>

namespace lumetra {

// "rotating-kaleidoscope": the kaleidoscope turning steadily with the pipeline clock; the angle
// is a function of the frame's time, so the turn does not restart when the style does.
class RotatingKaleidoscopeStyle final : public GeometricStyle {
public:
    std::string_view id() const override { return "rotating-kaleidoscope"; }
    std::string_view name() const override { return "Rotating Kaleidoscope"; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext& ctx) override;
    Image transformMask(const Image& mask, const StyleContext& ctx) override {
        return apply(mask, ctx);
    }

    double count = 8;
    // Radians per second.
    double rotationSpeed = 0.3;
};

}  // namespace lumetra
