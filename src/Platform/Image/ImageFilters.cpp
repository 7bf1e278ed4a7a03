#include "Platform/Image/ImageFilters.h"

#include "Platform/Image/BuiltinKernels.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace lumetra::ImageFilters {

namespace {

bool finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// A kernel that reads its one input only under the pixel it writes.
Image pointwise(const ImageKernel& kernel, const Image& image, std::vector<KernelArgument> rest) {
    if (image.isEmpty()) {
        return image;
    }
    std::vector<KernelArgument> arguments{image};
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return kernel.apply(image.extent(), std::move(arguments));
}

Rect grown(const Rect& r, double dx, double dy) {
    return r.isInfinite() ? r : r.insetBy(-dx, -dy);
}

}  // namespace

Image colorControls(const Image& image, const ColorControls& c) {
    if (!finite({c.saturation, c.brightness, c.contrast}) || c == ColorControls{}) {
        return image;
    }
    return pointwise(BuiltinKernels::colorControls(), image,
                     {float(c.saturation), float(c.contrast), float(c.brightness)});
}

Image colorInvert(const Image& image) {
    // Straight colour 1 − s: a colour matrix, which folds into the pass that reads the image.
    ColorMatrix invert;
    invert.r = {-1, 0, 0, 0};
    invert.g = {0, -1, 0, 0};
    invert.b = {0, 0, -1, 0};
    invert.bias = {1, 1, 1, 0};
    return image.colorMatrixed(invert);
}

Image sepiaTone(const Image& image, double intensity) {
    if (!finite({intensity})) {
        return image;
    }
    return pointwise(BuiltinKernels::sepiaTone(), image, {float(intensity)});
}

Image colorPosterize(const Image& image, double levels) {
    if (!finite({levels})) {
        return image;
    }
    return pointwise(BuiltinKernels::colorPosterize(), image,
                     {float(std::max(std::round(levels), 2.0))});
}

Image thermal(const Image& image) {
    return pointwise(BuiltinKernels::thermal(), image, {});
}

Image edges(const Image& image, double intensity) {
    if (!finite({intensity}) || image.isEmpty()) {
        return image;
    }
    return BuiltinKernels::edges().apply(image.extent(), {image, float(intensity)}, 1.0);
}

Image bloom(const Image& image, double radius, double intensity) {
    if (!finite({radius, intensity}) || intensity == 0 || image.isEmpty()) {
        return image;
    }
    Image glow = image.gaussianBlurred(radius);
    return BuiltinKernels::bloomCombine().apply(glow.extent().unionWith(image.extent()),
                                                {image, glow, float(intensity)});
}

Image dotScreen(const Image& image, Point center, double angle, double width, double sharpness) {
    if (!finite({center.x, center.y, angle, width, sharpness}) || !(width > 0)) {
        return image;
    }
    return pointwise(
        BuiltinKernels::dotScreen(), image,
        {Vec2{float(center.x), float(center.y)}, float(angle), float(width), float(sharpness)});
}

Image kaleidoscope(const Image& image, int count, Point center, double angle) {
    if (!finite({center.x, center.y, angle}) || count < 1 || image.isEmpty()) {
        return image;
    }
    // A pixel at distance r from the centre reads at that distance: the square about the
    // centre that holds the farthest corner of the output rectangle holds every read.
    auto regionOfInterest = [center](int, const Rect& r) {
        if (r.isInfinite()) {
            return r;
        }
        double reach = 1;
        for (Point corner : {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()},
                             Point{r.minX(), r.maxY()}, Point{r.maxX(), r.maxY()}}) {
            reach = std::max(reach, std::hypot(corner.x - center.x, corner.y - center.y) + 1);
        }
        return Rect{center.x - reach, center.y - reach, 2 * reach, 2 * reach};
    };
    return BuiltinKernels::kaleidoscope().apply(
        image.extent(), {image, Vec2{float(center.x), float(center.y)}, float(count), float(angle)},
        regionOfInterest);
}

Image motionBlur(const Image& image, double radius, double angle) {
    if (!finite({radius, angle}) || !(radius > 0) || image.isEmpty()) {
        return image;
    }
    // At least a tap per pixel of the path, up to 33 taps: longer paths are sampled sparser.
    int needed = int(std::min(std::ceil(2 * radius) + 1, 1000.0));
    int taps = BuiltinKernels::motionBlurTaps[0];
    for (int t : BuiltinKernels::motionBlurTaps) {
        taps = t;
        if (t >= needed) {
            break;
        }
    }
    double spacing = 2 * radius / (taps - 1);
    double dx = std::cos(angle), dy = std::sin(angle);
    double reachX = std::abs(dx) * radius, reachY = std::abs(dy) * radius;
    // The tolerance keeps a direction along an axis (cos π/2 is not quite 0) from growing the
    // extent across it.
    return BuiltinKernels::motionBlur(taps).apply(
        grown(image.extent(), std::ceil(reachX - 1e-9), std::ceil(reachY - 1e-9)),
        {image, Vec2{float(dx * spacing), float(dy * spacing)}},
        [reachX, reachY](int, const Rect& r) { return grown(r, reachX + 1, reachY + 1); });
}

}  // namespace lumetra::ImageFilters
