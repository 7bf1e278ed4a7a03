#pragma once

// Two image operations that the beat styles and the camera receiver share.

#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"

namespace lumetra {

// The image scaled uniformly about its centre to cover target (centred on it) and cropped to
// it; the image itself when its extent or the target has no area.
Image lumetraAspectFill(const Image& image, const Rect& target);

// The image with its alpha multiplied by factor, clamped to 0…1 ("CIColorMatrix"); the extent
// does not change. A factor that is not a number gives the image back.
Image lumetraApplyingAlpha(const Image& image, double factor);

}  // namespace lumetra
