/*
 * Folds the picture horizontally, then folds that result vertically about the same axisOffset, so
 * the second fold repeats a half that is already mirrored.
 */
#pragma once

#include "Styles/MirrorFold.h"
#include "Styles/MirrorFoldStyle.h"

#include <memory>

namespace lumetra {

// "quad-mirror": the bottom-left region in all four quadrants.
class QuadMirrorStyle final : public MirrorFoldStyle {
public:
    std::string_view id() const override { return "quad-mirror"; }
    std::string_view name() const override { return "Quad Mirror"; }

protected:
    Image fold(const Image& image) const override {
        return mirroredVertically(mirroredHorizontally(image, axisOffset), axisOffset);
    }
};

}  // namespace lumetra
