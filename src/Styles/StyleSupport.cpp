/*
 * Small stateless helpers that styles call around their filters: checking parameters beforehand,
 * and limiting and cropping the result afterwards.
 */
#include "Styles/StyleSupport.h"

#include "Render/StaticImages.h"

#include <algorithm>
#include <cmath>

namespace lumetra::StyleSupport {

Image finish(const Image& result, const Image& picture) {
    Image cropped = result.cropped(picture.extent());
    return cropped.isEmpty() ? picture : cropped;
}

bool finite(std::initializer_list<double> values) {
    // An empty list counts as finite, since all_of is true over no values.
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

Point center(const Rect& rect) {
    return {rect.x + rect.width / 2, rect.y + rect.height / 2};
}

AffineTransform noiseDrift(double pixelsPerSecond, double time) {
    double d = pixelsPerSecond * time;
    // At 100 pixels per second and 150 s, d is 15000: x wraps to 5000, while y is -9450 and has
    // not wrapped yet.
    return AffineTransform::translation(std::fmod(d, 10000.0), std::fmod(-0.63 * d, 10000.0));
}

Image limitedToOne(const Image& sum) {
    return StaticImages::white().composited(CompositeMode::minimum, sum);
}

}  // namespace lumetra::StyleSupport
