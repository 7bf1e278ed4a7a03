#pragma once

#include "Visualizers/Visualizer.h"

#include <memory>
#include <string>
#include <vector>

namespace lumetra {

// The stage show pack: 31 kernel looks for concerts (light blades, scanners, stencils, rasters,
// kaleidoscopes, echoes) made from the live camera picture, driven by time and the beat, each a
// ConcertKernelVisualizer graded with palette 1 at amount 0.6.
//
// Notation of the kernels: c = destCoord(), the pixel centre (origin bottom-left; the frame's
// extent starts at the origin); W, H the frame's size, m = min(W, H), centre = (W, H) / 2;
// p = (c − centre) / m, r = |p|; t the time in seconds, b the beat pulse (0 on the beat, 1 half
// way). The upstream picture is clamped to its extent, so reads outside repeat its border.
namespace StageShowPackVisualizers {

// The preamble every kernel of the pack starts with (GLSL 4.50 for ImageKernel), made once:
// hash21 (ComputeHashPrelude's integer hash of the coordinates' bits), fbm (four octaves of
// value noise, 0 to 0.9375), luma, lum and edge of the source at a point, and the helpers
// sat (saturate), sstep (smoothstep for either order of edges), foldAngle, greyLayer, opaque,
// and turned and turn (angles stepped by a rotation).
const std::string& common();

// The 31 looks in the pack's order, palette index 1 and amount 0.6 each.
std::vector<std::shared_ptr<Visualizer>> makeAll();

}  // namespace StageShowPackVisualizers

}  // namespace lumetra
