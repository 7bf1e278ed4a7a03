#pragma once

#include "Styles/EffectFrame.h"

namespace lumetra {

namespace EffectStage {

// Mixes an effect's result with the frame from before it by the operator's amount: `after` for
// 1 or more or a value that is not finite, `before` for 0 or less, else `after` at amount's
// opacity over `before`, cropped to before's extent, with after's mask when it has one.
EffectFrame blend(const EffectFrame& before, const EffectFrame& after, double amount);

}  // namespace EffectStage

}  // namespace lumetra
