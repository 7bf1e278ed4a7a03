/*
 * Holds each shared image in a function-local static, which C++ initializes once even when several
 * threads ask at the same time.
 */
#include "Render/StaticImages.h"

namespace lumetra::StaticImages {

const Image& white() {
    static const Image image = Image::constantColor(Color::white());
    return image;
}

const Image& black() {
    static const Image image = Image::constantColor(Color::black());
    return image;
}

const Image& clear() {
    static const Image image = Image::constantColor(Color::clear());
    return image;
}

const Image& noise() {
    static const Image image = [] {
        Image generated = Image::randomNoise();
        // An empty result is replaced by the clear image, and that choice lasts for the whole
        // process.
        return generated.isEmpty() ? clear() : generated;
    }();
    return image;
}

}  // namespace lumetra::StaticImages
