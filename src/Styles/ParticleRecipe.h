#pragma once

#include "Platform/Image/Color.h"
#include "Platform/Image/CompositeMode.h"
#include "Platform/Image/Image.h"
#include "Styles/StyleContext.h"

namespace lumetra {

// How the four particle styles grow specks from the shared noise field: the field scaled by
// `scale` units and drifting at `velocity` units per second, blurred by `blur` units, cut down
// to its brightest blobs (saturation 0, `contrast`, `brightness`), tinted with `color` and
// merged over the picture by `blend`. Everything scales with the unit scale, so a wider output
// shows the same look. No state: a frame's specks are a function of its pipeline time.
struct ParticleRecipe {
    Color color;
    double scale;
    double velocityX, velocityY;
    double blur;
    double contrast;
    double brightness;
    CompositeMode blend;

    // Only screen and source over are blends of the table.
    Image apply(const Image& picture, const StyleContext& ctx) const;
    // The same with each filter of the recipe on its own (a pass each), for comparison.
    Image applyStepByStep(const Image& picture, const StyleContext& ctx) const;

    static const ParticleRecipe floatingDust;
    static const ParticleRecipe cinematicDust;
    static const ParticleRecipe ash;
    static const ParticleRecipe embers;

private:
    // Steps 1 and 2: the noise field scaled, drifted, clamped to the extent and blurred.
    Image specksField(const Rect& extent, const StyleContext& ctx) const;
};

}  // namespace lumetra
