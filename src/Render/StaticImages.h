#pragma once

#include "Platform/Image/Image.h"

namespace lumetra::StaticImages {

// Four process-wide generator images of infinite extent, each made on first use. Images are
// immutable recipes, so sharing them costs nothing; callers crop them to the extent they need.
const Image& white();
const Image& black();
const Image& clear();
// Random colours, the same every frame (the image layer's random generator).
const Image& noise();

}  // namespace lumetra::StaticImages
