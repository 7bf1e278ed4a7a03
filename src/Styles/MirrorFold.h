#pragma once

#include "Platform/Image/Image.h"

namespace lumetra {

// The two folds of the mirror styles, for pictures and person masks alike. The part left of
// (below) the axis at axisOffset of the width (height) stays, and its mirror image replaces the
// part beyond; where that part is wider, the far side repeats the edge column (row). The image
// itself when the extent has no finite width (height) or nothing lies beyond the axis.
Image mirroredHorizontally(const Image& image, double axisOffset);
Image mirroredVertically(const Image& image, double axisOffset);

}  // namespace lumetra
