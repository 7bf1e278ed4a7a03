#pragma once

// What every built-in style shares: the crop to the picture, the fall-back to the picture when
// a filter gives nothing, and one answer to parameters that are not numbers.

#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"

#include <initializer_list>

namespace lumetra::StyleSupport {

// The result cropped to the picture's extent; the picture itself when there is no result.
Image finish(const Image& result, const Image& picture);

// True when every value is a finite number. A style with a parameter (or a size resolved from
// one) that is not returns its picture unchanged.
bool finite(std::initializer_list<double> values);

Point center(const Rect& rect);

// The drift of the shared noise field at a fixed pixel speed: (s t, −0.63 s t) pixels, each
// wrapped at 10000 pixels with fmod (which keeps the sign), so the texture jumps once at each
// wrap and its coordinates stay small.
AffineTransform noiseDrift(double pixelsPerSecond, double time);

// Every component limited to 1, for sums made with "CIAdditionCompositing": an alpha above 1
// is no coverage, and later looks that work on straight colour would divide by it. Folds into
// the addition's own pass. Infinite extent: crop it.
Image limitedToOne(const Image& sum);

}  // namespace lumetra::StyleSupport
