#pragma once

#include <string_view>

namespace lumetra {

// GLSL helpers that the kernel looks' preambles share, as text to join into an ImageKernel
// source before the functions that use them.
namespace KernelSnippets {

// luma(vec3) (Rec. 709 weights 0.2126, 0.7152, 0.0722), sat(float) and sat(vec3) (clamp to
// 0..1), and sstep(e0, e1, x): smoothstep for either order of edges (falling from 1 to 0 when
// e0 > e1), a step where the edges meet.
std::string_view helpers();

}  // namespace KernelSnippets

}  // namespace lumetra
