#pragma once

#include "Styles/Style.h"

namespace lumetra {

// A style that moves the picture (mirrors, folds, zooms) and moves the person mask with it, so
// that later looks find the person where the picture shows them.
class GeometricStyle : public Style {
public:
    // The mask moved exactly as apply moves the picture.
    virtual Image transformMask(const Image& mask, const StyleContext& ctx) = 0;
};

}  // namespace lumetra
