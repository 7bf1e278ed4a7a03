#pragma once

#include "Visualizers/Visualizer.h"

#include <memory>
#include <string>
#include <vector>

namespace lumetra {

// The silhouette show pack: ten looks drawn around the performer's outline (a backlight wall
// behind the person, a corona, a scanning beam, a cut-out void, shockwave rings, a pixel sort,
// ribbons, an evaporating background, a white face mask and a multiplied shadow stage), each a
// SilhouetteKernelVisualizer. The backlight wall needs a real person mask and takes the audio
// bands; the other nine fall back to a mask made from the picture.
//
// Notation of the kernels: c = destCoord(), the pixel centre (y up; the extent's origin is not
// subtracted); uv = c / (width, height); rim = E at the point × the look's rim gain.
namespace SilhouetteShowPackVisualizers {

// The preamble every kernel starts with (GLSL 4.50 for ImageKernel), made once: KernelSnippets'
// helpers, H (ComputeHashPrelude's integer hash of the coordinates' bits, −0 taken as +0),
// fbm (four octaves of value noise over H, p → p × 2.03 + 19.7 between them), L (the picture's
// luma), M (the mask's red channel) and E (the mask edge: central differences × 4, at most 1).
const std::string& common();

// The ten looks in the pack's order.
std::vector<std::shared_ptr<Visualizer>> makeAll();

}  // namespace SilhouetteShowPackVisualizers

}  // namespace lumetra
