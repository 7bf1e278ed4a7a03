#pragma once

// The stage show pack's kernels written out in C++ from their formulas, for the reference
// comparison on the kernel test picture.

#include "TestSupport/KernelReference.h"

#include <string_view>

namespace lumetra::testing::StageShowPackReference {

using Inputs = KernelInputs;

// The look's formula over the picture; empty for an identifier that is not the pack's.
KernelFormula formula(std::string_view id, const KernelPicture& picture, const Inputs& inputs);

// The preamble's functions.
float fbm(glsl::vec2 p);

}  // namespace lumetra::testing::StageShowPackReference
