#pragma once

namespace lumetra {

// How the trails effect lays its history over the new frame; the parameter "Blend (0 mix,
// 1 add, 2 screen)".
enum class TrailsBlend { mix, add, screen };

// A value above 0 and finite, limited to 2 and rounded half away from zero; anything else is
// mix.
TrailsBlend trailsBlend(double parameter);

}  // namespace lumetra
