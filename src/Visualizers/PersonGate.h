#pragma once

#include "Platform/Image/Image.h"

namespace lumetra {

// The person mask as the mask of Image::blendedWithMask at a gate's strength: the mask holds its
// value in red (1 on the person), which is spread to grey so that the person counts fully
// rather than by red's share of the luminance, and its strength is scaled by the gate below 1.
Image personGateMask(const Image& personMask, double gate);

}  // namespace lumetra
