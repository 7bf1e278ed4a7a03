#pragma once

#include <string>

namespace lumetra {

// The one kernel that draws every premium reactive scene:
//
//   vec4 premiumReactiveScene(Sampler src, Sampler mask, float mode, float palette,
//       float amount, float cameraInfluence, float maskInfluence, float detail, float motion,
//       float brightness, float width, float height, float time, float maskMotion,
//       float hasMask)
//
// mode picks the drawing (0 or 7 constellation, 1 or 8 pearl fibre, 2 or 9 copper portal,
// 3 smoke, 4 architecture, 5 liquid rings, any other the portal with a constellation), which is
// lit by the person mask's edge and its motion, then graded with a soft shoulder and laid over
// a dimmed copy of the picture. Reads the picture at the pixel and the mask up to 5 pixels away.
namespace PremiumReactiveSceneKernel {

inline constexpr const char* name = "premiumReactiveScene";
const std::string& source();

}  // namespace PremiumReactiveSceneKernel

}  // namespace lumetra
