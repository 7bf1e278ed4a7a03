/*
 * Fits an image into a rectangle, exposes the placement as sliders, and turns show time into a
 * position within a looping clip.
 */
#include "Visualizers/MediaPlacement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumetra {

Image MediaPlacement::place(const Image& source, const Rect& extent, MediaFit fit) const {
    const Rect s = source.extent();
    // An empty source would divide by zero below and an infinite one has no centre, so both are
    // returned as they are, without crop or opacity.
    if (s.isEmpty() || s.isInfinite()) {
        return source;
    }
    const double widthRatio = extent.width / s.width;
    const double heightRatio = extent.height / s.height;
    // For 1920 x 1080 into 1000 x 1000 the ratios are 0.52 and 0.93: whole takes 0.52 and shows
    // everything, otherwise 0.93 fills the rectangle and the crop trims the sides.
    const double base = fit == MediaFit::whole ? std::min(widthRatio, heightRatio)
                                               : std::max(widthRatio, heightRatio);
    const double k = base * scale;
    // The centre moves to the origin first, so that scaling and rotation pivot on it. Offsets are
    // shares of the extent: 0.5 shifts by half its width.
    const AffineTransform transform =
        AffineTransform::translation(-(s.x + s.width / 2), -(s.y + s.height / 2))
            .then(AffineTransform::scale(k, k))
            .then(AffineTransform::rotation(rotation))
            .then(AffineTransform::translation(
                extent.x + extent.width / 2 + extent.width * offsetX,
                extent.y + extent.height / 2 + extent.height * offsetY));
    Image placed = source.transformed(transform).cropped(extent);
    if (opacity < 1) {
        placed = placed.colorMatrixed(ColorMatrix::alphaScale(float(std::max(0.0, opacity))));
    }
    return placed;
}

std::vector<TunableParameter> mediaLayerParameters(MediaPlacement& placement, double* speed,
                                                   double* timeOffset) {
    std::vector<TunableParameter> parameters;
    const auto add = [&](const char* id, const char* title, ParameterRange range,
                         double originalDefault, double* field) {
        // The closures keep the raw pointer, so the placement and the speed and offset variables
        // must outlive the returned parameters.
        parameters.push_back({id, title, range, "%.2f", originalDefault, [field] { return *field; },
                              [field](double v) { *field = v; }, true});
    };
    add("opacity", "Opacity", {0, 1}, 1, &placement.opacity);
    if (speed && timeOffset) {
        add("speed", "Speed", {-2, 4}, 1, speed);
        add("offset", "Time Offset (s)", {0, 30}, 0, timeOffset);
    }
    add("scale", "Scale", {0.1, 3}, 1, &placement.scale);
    add("rotation", "Rotation", {-std::numbers::pi, std::numbers::pi}, 0, &placement.rotation);
    add("offsetX", "Offset X", {-0.5, 0.5}, 0, &placement.offsetX);
    add("offsetY", "Offset Y", {-0.5, 0.5}, 0, &placement.offsetY);
    return parameters;
}

double mediaLoopPosition(double time, double timeOffset, double speed, double duration) {
    // fmod keeps the sign of its first argument: at speed -1, 3 s into a 10 s clip gives -3,
    // wrapped to 7. A zero duration gives NaN, returned as 0.
    double position = std::fmod((time + timeOffset) * speed, duration);
    if (position < 0) {
        position += duration;
    }
    return std::isfinite(position) ? position : 0;
}

}  // namespace lumetra
