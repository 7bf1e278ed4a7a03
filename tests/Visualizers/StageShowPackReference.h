#pragma once

// The stage show pack's kernels written out in C++ from their formulas, for the reference
// comparison on the kernel test picture.

#include "TestSupport/KernelReference.h"

#include <array>
#include <string_view>

namespace lumetra::testing::StageShowPackReference {

// A kernel's inputs after the picture.
struct Inputs {
    std::array<float, 6> values{};
    float width = 0;
    float height = 0;
    float time = 0;
    float beat = 0;
};

// The look's formula over the picture; empty for an identifier that is not the pack's.
KernelFormula formula(std::string_view id, const KernelPicture& picture, const Inputs& inputs);

// The preamble's functions.
float fbm(glsl::vec2 p);
float sstep(float e0, float e1, float x);

}  // namespace lumetra::testing::StageShowPackReference
