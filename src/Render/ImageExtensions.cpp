/*
 * Builds both operations as a transform, crop or colour matrix on the given image, and returns
 * that image as it is when the input makes no sense.
 */
#include "Render/ImageExtensions.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

Image lumetraAspectFill(const Image& image, const Rect& target) {
    Rect e = image.extent();
    if (e.isEmpty() || target.isEmpty()) {
        return image;
    }
    // The larger ratio covers both sides: 1920x1080 onto 1080x1080 gives max(0.5625, 1) = 1, and
    // tx = 540 - 960 = -420.
    double scale = std::max(target.width / e.width, target.height / e.height);
    double tx = (target.x + target.width / 2) - (e.x + e.width / 2) * scale;
    double ty = (target.y + target.height / 2) - (e.y + e.height / 2) * scale;
    return image
        .transformed(
            AffineTransform::scale(scale, scale).then(AffineTransform::translation(tx, ty)))
        .cropped(target);
}

Image lumetraApplyingAlpha(const Image& image, double factor) {
    // Tested first because clamp passes NaN through.
    if (std::isnan(factor)) {
        return image;
    }
    return image.colorMatrixed(ColorMatrix::alphaScale(float(std::clamp(factor, 0.0, 1.0))));
}

}  // namespace lumetra
