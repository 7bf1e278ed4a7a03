#pragma once

#include "Styles/EffectFrame.h"
#include "Styles/StyleContext.h"
#include "Styles/Tunable.h"

namespace lumetra {

// A look that rewrites the frame's picture, its person mask, or both, in place. Main thread,
// in the pipeline's composition.
class Effect : public Tunable {
public:
    virtual void apply(EffectFrame& frame, const StyleContext& ctx) = 0;
};

}  // namespace lumetra
