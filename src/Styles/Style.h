#pragma once

#include "Platform/Image/Image.h"
#include "Styles/StyleContext.h"
#include "Styles/Tunable.h"

namespace lumetra {

// A look that filters the picture. Main thread, in the pipeline's composition.
class Style : public Tunable {
public:
    virtual Image apply(const Image& image, const StyleContext& ctx) = 0;
};

}  // namespace lumetra
