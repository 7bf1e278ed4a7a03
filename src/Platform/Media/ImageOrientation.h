#pragma once

#include "Platform/Image/Bitmap.h"

namespace lumetra::ImageOrientation {

// A stored picture turned upright for its EXIF orientation (1 to 8: 1 as stored, 2 mirrored, 3
// turned half round, 4 flipped, 5 transposed, 6 turned a quarter clockwise, 7 transversed, 8
// turned a quarter anticlockwise). 1 and values out of range give the picture unchanged.
Bitmap upright(Bitmap stored, int exifOrientation);
// The same into out, reusing its storage; stored and out must differ.
void upright(const Bitmap& stored, int exifOrientation, Bitmap& out);

// The EXIF orientation of a picture that must be turned clockwise by degrees (a multiple of 90,
// any sign) to stand upright.
int fromClockwiseRotation(int degrees);

}  // namespace lumetra::ImageOrientation
