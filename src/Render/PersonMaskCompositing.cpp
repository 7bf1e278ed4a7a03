#include "Render/PersonMaskCompositing.h"

namespace lumetra {

Image PersonMaskCompositing::alphaFromLuminance(const Image& mask) {
    // Setting the alpha to one keeps the straight colour, which is what the luma matrix reads:
    // the two steps are this one matrix, and a transparent pixel still reads as black.
    ColorMatrix luma;
    luma.r = {0, 0, 0, 0};
    luma.g = {0, 0, 0, 0};
    luma.b = {0, 0, 0, 0};
    luma.a = {0.299f, 0.587f, 0.114f, 0};
    return mask.colorMatrixed(luma);
}

Image PersonMaskCompositing::blend(const Image& foreground, const Image& over, const Image& mask) {
    return foreground.blendedWithAlphaMask(over, alphaFromLuminance(mask));
}

}  // namespace lumetra
