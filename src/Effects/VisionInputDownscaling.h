#pragma once

#include "Platform/Image/Image.h"

namespace lumetra {

// An image shrunk about the origin so that its longer side is at most maxDimension pixels;
// returned unchanged when it already fits or its longer side is not finite.
Image downscaleForVision(const Image& image, double maxDimension);

// What an effect that hands frames to a detector gives as its largest input: derive from
// VisionInputDownscaling<Effect> and declare `static constexpr double maxVisionInputDimension`
// (512 for face zoom, 768 for person segmentation).
template <typename Self>
struct VisionInputDownscaling {
    static Image downscaledForVision(const Image& image) {
        return downscaleForVision(image, Self::maxVisionInputDimension);
    }
};

}  // namespace lumetra
