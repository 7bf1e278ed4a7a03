#pragma once

#include "Styles/GeometricStyle.h"

namespace lumetra {

// What the three mirror styles share: the fold position and the same fold for the picture and
// the person mask.
class MirrorFoldStyle : public GeometricStyle {
public:
    PerformanceCost performanceCost() const override { return PerformanceCost::low; }
    std::vector<TunableParameter> parameters() override;
    Image apply(const Image& image, const StyleContext&) override { return fold(image); }
    Image transformMask(const Image& mask, const StyleContext&) override { return fold(mask); }

    // The fold's place as a share of the width (from the left) or height (from the bottom).
    double axisOffset = 0.5;

protected:
    virtual Image fold(const Image& image) const = 0;
};

}  // namespace lumetra
