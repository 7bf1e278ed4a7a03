#pragma once

#include <string>
#include <string_view>

namespace lumetra {

// Keeps NaN and infinity out of a simulation's state: the shaders of the fixed-step
// simulations carry the marker line and pass every new state value through these functions.
namespace SimulationClamp {

inline constexpr std::string_view marker = "// @SIM_CLAMP@";

// GLSL defining simSanitize3(vec3 v, float lo, float hi) and simSanitize1(float v, float lo,
// float hi): a NaN component becomes 0, then each component is clamped to [lo, hi], so an
// infinity ends at a bound.
std::string_view metalSource();

// The source with every occurrence of the marker replaced by metalSource().
std::string expanded(std::string_view source);

}  // namespace SimulationClamp

}  // namespace lumetra
