#pragma once

#include "Platform/Image/ImageKernel.h"
#include "Visualizers/VisualizerFrame.h"

#include <array>
#include <string>
#include <vector>

namespace lumetra {

// What the six glitch looks share: the GLSL their kernels start with and their arguments.
//
// Every glitch kernel has the signature
//
//   kernel vec4 look(Sampler src, six floats, float width, float height, float time,
//                    float beat)
//
// and reads c = destCoord() (the pixel centre, y up; the extent's origin is not subtracted).
namespace GlitchKernelPrelude {

// KernelSnippets' helpers, then H(x, y), the sine hash fract(sin(127.1 x + 311.7 y) ×
// 43758.5453) in 0..1; L (the source's luma at a point), edgeStrength (central differences of
// L, × gain, at most 1) and grey (an opaque grey, clamped).
const std::string& source();

// The upstream picture, the six values, the extent's width and height, the frame's time and
// beat pulse, every number as a float.
std::vector<KernelArgument> arguments(const VisualizerFrame& frame,
                                      const std::array<double, 6>& values);

}  // namespace GlitchKernelPrelude

}  // namespace lumetra
