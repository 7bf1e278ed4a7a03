#pragma once

// The premium scenes' kernel written out in C++ from its formulas, for the reference comparison
// on the kernel test picture with a drawn mask.

#include "TestSupport/KernelReference.h"

namespace lumetra::testing::PremiumSceneReference {

// The kernel's numbers after its two images, in their order.
struct Inputs {
    float mode = 0, palette = 0, amount = 0, cameraInfluence = 0, maskInfluence = 0, detail = 0,
          motion = 0, brightness = 0, width = 0, height = 0, time = 0, maskMotion = 0, hasMask = 0;
};

// The kernel over the picture and the mask (read as the kernel reads them: unclamped, so
// transparent outside their extents).
KernelFormula formula(const KernelPicture& picture, const KernelPicture& mask, const Inputs& in);

// The scene's palette colour at x.
glsl::vec3 paletteColour(float x, float palette);

// 64 × 36: a bright upright ellipse about (30, 16) with a soft rim, black elsewhere.
const KernelPicture& personMaskPicture();

}  // namespace lumetra::testing::PremiumSceneReference
