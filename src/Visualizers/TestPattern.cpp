/*
 * Draws a test picture of seven colour bars over eight grey steps with a white centre cross, and
 * reads it back as RGBA bytes. image only composes layers; pixels renders them on the GPU device,
 * and viewPixels keeps one such result for the fixed view size.
 */
#include "Visualizers/TestPattern.h"

#include "Platform/Image/ImageRenderer.h"
#include "Render/GLRenderContext.h"

#include <cmath>

namespace lumetra::TestPattern {

// The bars run from the brightest to the darkest in luma, left to right.
const std::array<Color, 7>& barColors() {
    static const std::array<Color, 7> colors = {
        Color{0.75f, 0.75f, 0.75f, 1}, Color{0.75f, 0.75f, 0, 1}, Color{0, 0.75f, 0.75f, 1},
        Color{0, 0.75f, 0, 1},         Color{0.75f, 0, 0.75f, 1}, Color{0.75f, 0, 0, 1},
        Color{0, 0, 0.75f, 1},
    };
    return colors;
}

Image image(Size size) {
    const double w = size.width;
    const double h = size.height;
    const Rect whole{0, 0, w, h};
    Image picture = Image::constantColor(Color::black()).cropped(whole);
    // Each call lays its rectangle over all earlier ones, so the order of the calls decides what
    // is visible.
    auto put = [&picture](Color color, const Rect& rect) {
        picture = Image::constantColor(color).cropped(rect).composited(CompositeMode::sourceOver,
                                                                       picture);
    };
    // Each bar is rounded up to whole pixels, so neighbours overlap by less than a pixel and
    // the later bar wins.
    for (int i = 0; i < 7; ++i) {
        // With a width of 1920 a bar starts every 274.29 pixels and is 275 wide. The last one ends
        // near 1920.7, which the final crop trims. The bars fill the upper two thirds, as y counts
        // from the bottom.
        put(barColors()[std::size_t(i)], {w / 7 * i, h - 2 * h / 3, std::ceil(w / 7), 2 * h / 3});
    }
    // Eight steps need a divisor of 7 so that the first is black and the last is full white.
    for (int k = 0; k < 8; ++k) {
        float grey = float(k) / 7;
        put({grey, grey, grey, 1}, {w * 0.125 * k, 0, std::ceil(w * 0.125), h / 3});
    }
    // The cross is put last so that it stays visible over bars and greys.
    put(Color::white(), {w / 2 - 1, 0, 2, h});
    put(Color::white(), {0, h / 2 - 1, w, 2});
    return picture.cropped(whole);
}

std::vector<std::uint8_t> pixels(Size size) {
    std::vector<std::uint8_t> rgba;
    GPUDevice* device = GLRenderContext::device();
    // The negated comparisons also reject a NaN size, which a plain test for less than 1 would let
    // through.
    if (!device || !(size.width >= 1) || !(size.height >= 1)) {
        return rgba;
    }
    rgba.resize(std::size_t(size.width) * std::size_t(size.height) * 4);
    ImageRenderer renderer(*device);
    // A failed render clears the buffer, so callers see either a full picture or an empty vector.
    if (!renderer.renderToRGBA8(image(size), {0, 0, size.width, size.height}, rgba)) {
        rgba.clear();
    }
    return rgba;
}

// The first call renders and later calls return the same vector, so the GPU device has to exist by
// the first call.
const std::vector<std::uint8_t>& viewPixels() {
    static const std::vector<std::uint8_t> view = pixels(viewSize);
    return view;
}

}  // namespace lumetra::TestPattern
