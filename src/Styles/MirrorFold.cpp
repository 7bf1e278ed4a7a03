/*
 * Reflects the image about an axis and lays the reflection over the part beyond it; the two public
 * functions differ only in the direction they pass.
 */
#include "Styles/MirrorFold.h"

#include <cmath>

namespace lumetra {

namespace {

Image folded(const Image& image, double axisOffset, bool horizontal) {
    Rect e = image.extent();
    double length = horizontal ? e.width : e.height;
    // Written as !(length > 0) so that a NaN length is refused too.
    if (!(length > 0) || e.isInfinite() || !std::isfinite(length) || !std::isfinite(axisOffset)) {
        return image;
    }
    double start = horizontal ? e.minX() : e.minY();
    double axis = start + axisOffset * length;
    double end = start + length;
    if (!(end - axis > 0)) {
        return image;
    }
    Rect target = horizontal ? Rect::fromEdges(axis, e.minY(), end, e.maxY())
                             : Rect::fromEdges(e.minX(), axis, e.maxX(), end);
    // Maps x to 2 × axis − x: with the axis at 50, output x = 80 shows input x = 20.
    AffineTransform reflection =
        horizontal ? AffineTransform::scale(-1, 1).then(AffineTransform::translation(2 * axis, 0))
                   : AffineTransform::scale(1, -1).then(AffineTransform::translation(0, 2 * axis));
    // Clamping must come before the reflection: with the axis at 30 of 100, outputs beyond 60 read
    // from left of the picture and would otherwise be empty.
    Image reflected = image.clampedToExtent().transformed(reflection).cropped(target);
    return reflected.composited(CompositeMode::sourceOver, image).cropped(e);
}

}  // namespace

Image mirroredHorizontally(const Image& image, double axisOffset) {
    return folded(image, axisOffset, true);
}

Image mirroredVertically(const Image& image, double axisOffset) {
    return folded(image, axisOffset, false);
}

}  // namespace lumetra
