/*
 * Lets an effect be dialled in by fading its result over the frame it started from; at either end
 * one of the two frames is returned as it is.
 */
#include "Effects/EffectStage.h"

#include <cmath>

namespace lumetra::EffectStage {

EffectFrame blend(const EffectFrame& before, const EffectFrame& after, double amount) {
    // NaN fails both comparisons, so it needs a test of its own.
    if (!std::isfinite(amount) || amount >= 1) {
        return after;
    }
    if (amount <= 0) {
        return before;
    }
    const Image faded =
        after.image.colorMatrixed(ColorMatrix::alphaScale(static_cast<float>(amount)));
    return EffectFrame{
        .image = faded.composited(CompositeMode::sourceOver, before.image)
                     .cropped(before.image.extent()),
        .personMask = after.personMask ? after.personMask : before.personMask,
    };
}

}  // namespace lumetra::EffectStage
