#pragma once

// The six glitch kernels written out in C++ from their formulas, for the reference comparison
// on the kernel test picture.

#include "TestSupport/KernelReference.h"

#include <string_view>

namespace lumetra::testing::GlitchReference {

using Inputs = KernelInputs;

// The look's formula over the picture; empty for an identifier that is not a glitch look.
KernelFormula formula(std::string_view id, const KernelPicture& picture, const Inputs& inputs);

// The sine hash, in float as the kernels compute it.
float H(float x, float y);

}  // namespace lumetra::testing::GlitchReference
