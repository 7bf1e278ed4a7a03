/*
 * Works out one uniform scale and offset in placement(), which the rectangle and image functions
 * share, so that views and composed images agree on where a picture lands.
 */
#include "Render/ProgramLayout.h"

#include "Render/StaticImages.h"

#include <algorithm>

namespace lumetra::ProgramLayout {

const Image& blackFill() {
    return StaticImages::black();
}

std::optional<AffineTransform> placement(const Rect& extent, const Rect& target,
                                         OutputFitMode mode) {
    const double w = extent.width, h = extent.height;
    // Written as a negated comparison so that NaN is refused as well as zero and negative sizes.
    if (!(w > 0) || !(h > 0)) {
        return std::nullopt;
    }
    const double sx = target.width / w, sy = target.height / h;
    const double s = mode == OutputFitMode::fill ? std::max(sx, sy) : std::min(sx, sy);
    // Subtracting the scaled extent origin moves the picture to zero before centring. Fitting
    // 1920x1080 into 1080x1920: s = 0.5625, height 607.5, y offset 656.25.
    return AffineTransform::scale(s, s).then(AffineTransform::translation(
        (target.width - w * s) * 0.5 - extent.x * s, (target.height - h * s) * 0.5 - extent.y * s));
}

Rect placedRect(const Rect& extent, const Rect& target, OutputFitMode mode) {
    auto transform = placement(extent, target, mode);
    return transform ? transform->apply(extent) : target;
}

Image aspectFill(const Image& image, const Rect& target) {
    auto transform = placement(image.extent(), target, OutputFitMode::fill);
    // Filling overhangs the target on one axis when the shapes differ; the crop removes that.
    return (transform ? image.transformed(*transform) : image).cropped(target);
}

Image aspectFit(const Image& image, const Rect& target) {
    auto transform = placement(image.extent(), target, OutputFitMode::fit);
    return transform ? image.transformed(*transform) : image;
}

}  // namespace lumetra::ProgramLayout
