#pragma once

// The silhouette show pack's kernels written out in C++ from their formulas, for the reference
// comparison on the kernel test picture with a drawn mask.

#include "TestSupport/KernelReference.h"

#include <array>
#include <string_view>

namespace lumetra::testing::SilhouetteShowPackReference {

struct Inputs {
    KernelInputs kernel;
    float hasMask = 0;
    // Low, mid, high: the backlight wall's.
    std::array<float, 3> bands{};
};

// The look's formula over the picture and the mask (both read clamped to their extents), both
// scaled by `scale` about the origin; empty for an identifier that is not the pack's.
KernelFormula formula(std::string_view id, const KernelPicture& picture, const KernelPicture& mask,
                      const Inputs& inputs, float scale = 1);

// The preamble's hash and noise.
float H(glsl::vec2 p);
float fbm(glsl::vec2 p);

}  // namespace lumetra::testing::SilhouetteShowPackReference
