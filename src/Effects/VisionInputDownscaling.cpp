/*
 * Shrinks uniformly by the longer side, never enlarging.
 */
#include "Effects/VisionInputDownscaling.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

Image downscaleForVision(const Image& image, double maxDimension) {
    Rect extent = image.extent();
    double longer = std::max(extent.width, extent.height);
    if (extent.isInfinite() || !std::isfinite(longer) || !(longer > maxDimension)) {
        return image;
    }
    // For 1920 × 1080 and a limit of 768 this is 0.4, giving 768 × 432.
    double s = maxDimension / longer;
    return image.transformed(AffineTransform::scale(s, s));
}

}  // namespace lumetra
