#pragma once

#include "Platform/Image/Image.h"

namespace lumetra {

// The shared way to show a foreground through a grey person mask (bright where the person is)
// over a background: the person-mask styles and the camera receiver's composition use it.
namespace PersonMaskCompositing {

// Zero colour, alpha = the mask's luma (0.299 R + 0.587 G + 0.114 B of its straight colour),
// as if its alpha were first set to one inside its extent.
Image alphaFromLuminance(const Image& mask);

// The foreground where the mask is white, the background where it is black, mixed in between
// ("CIBlendWithAlphaMask" with alphaFromLuminance of the mask). Not cropped: callers crop.
Image blend(const Image& foreground, const Image& over, const Image& mask);

}  // namespace PersonMaskCompositing

}  // namespace lumetra
