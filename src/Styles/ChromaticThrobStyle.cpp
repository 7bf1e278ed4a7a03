#include "Styles/ChromaticThrobStyle.h"

#include "Styles/StyleSupport.h"

namespace lumetra {

namespace {

// One colour channel and the alpha.
Image channel(const Image& image, int index, double dx) {
    ColorMatrix m;
    m.r = {0, 0, 0, 0};
    m.g = {0, 0, 0, 0};
    m.b = {0, 0, 0, 0};
    std::array<float, 4>* rows[3] = {&m.r, &m.g, &m.b};
    (*rows[index])[std::size_t(index)] = 1;
    return image.colorMatrixed(m).transformed(AffineTransform::translation(dx, 0));
}

}  // namespace

Image ChromaticThrobStyle::apply(const Image& image, const StyleContext& ctx) {
    double shift = 7 * ctx.unitScale * ctx.beatPulse();
    if (!StyleSupport::finite({shift}) || shift == 0) {
        return image;
    }
    Image red = channel(image, 0, shift), green = channel(image, 1, 0),
          blue = channel(image, 2, -shift);
    Image sum =
        green.composited(CompositeMode::addition, red.composited(CompositeMode::addition, blue));
    // Three alphas add up: limited to one, the sum is the picture again where the channels meet.
    return StyleSupport::finish(StyleSupport::limitedToOne(sum), image);
}

}  // namespace lumetra
