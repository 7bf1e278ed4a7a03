#pragma once

#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"
#include "Styles/TunableParameter.h"

#include <vector>

namespace lumetra {

// How a media layer's picture meets the program picture at scale 1.
enum class MediaFit {
    // The whole picture shows, letterboxed or pillarboxed (still images).
    whole,
    // The picture covers the program and is cropped (animations and videos).
    cover,
};

// Where a media layer draws its picture: opacity, scale, rotation (radians, anticlockwise) and
// an offset of the centre in fractions of the program's width and height (positive right and
// up). Every step is a transform, a crop or a colour matrix, so placing compiles nothing and
// folds into the pass that composites the layer. Main thread.
struct MediaPlacement {
    double opacity = 1;
    double scale = 1;
    double rotation = 0;
    double offsetX = 0;
    double offsetY = 0;

    // The source scaled by its fit × scale about its centre, turned, centred on the extent's
    // centre moved by the offsets, cropped to the extent, its alpha scaled by an opacity below
    // 1. A source without area comes back unplaced.
    Image place(const Image& source, const Rect& extent, MediaFit fit) const;
};

// The parameters of a media layer in the library's order: "opacity", then for timed layers
// (speed and time offset given) "speed" and "offset", then "scale", "rotation", "offsetX" and
// "offsetY"; each reads and writes its field unclamped, all visible, format "%.2f".
std::vector<TunableParameter> mediaLayerParameters(MediaPlacement& placement, double* speed,
                                                   double* timeOffset);

// The loop position of a timed layer: ((time + offset) × speed) modulo duration, plus duration
// when negative, so that negative speeds play backwards; 0 when that is not a number.
double mediaLoopPosition(double time, double timeOffset, double speed, double duration);

}  // namespace lumetra
