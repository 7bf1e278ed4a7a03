#pragma once

#include <string_view>

namespace lumetra {

// The flow and silhouette force shared by the agent, particle and ribbon visualizers: GLSL text
// joined into each of their sources (after the records, before the kernels).
namespace SwarmFlowShader {

// Defines hash11(float), hash21(vec2) (sine hashes), vnoise(vec2), curlNoise(vec2), a
// divergence-free flow, and maskForce(mask, pos, frameSize, attract, gain, influence): along the
// silhouette's contours one way for attract below 0, the other way at 0, turning toward climbing
// the mask's gradient as attract goes to 1, and always pulled toward bright mask values. The
// mask is sampled in pixel coordinates, 12 pixels either side, across its blurred edge.
std::string_view metalSource();

}  // namespace SwarmFlowShader

}  // namespace lumetra
