/*
 * Gives tests a short way to put float pixels on the GPU and read rendered images back. Everything
 * rests on the device GLRenderContext returns: textures become images, and a single shared
 * renderer turns images into bytes or floats.
 */
#include "TestSupport/GPUTestSupport.h"

#include "Platform/Image/ImageRenderer.h"
#include "Render/GLRenderContext.h"

namespace lumetra::testing {

bool hasGPU() {
    return GLRenderContext::device() != nullptr;
}

// Dereferences the device unchecked, so hasGPU must have returned true before this or
// imageRenderer is called.
GPUDevice& gpuDevice() {
    return *GLRenderContext::device();
}

std::shared_ptr<Texture> floatTexture(int width, int height, const std::vector<float>& rgba,
                                      TextureFormat format) {
    std::shared_ptr<Texture> texture = Texture::make(width, height, format);
    texture->uploadRGBAFloat(rgba);
    return texture;
}

Image floatImage(int width, int height, const std::vector<float>& rgba) {
    return Image::fromTexture(floatTexture(width, height, rgba));
}

ImageRenderer& imageRenderer() {
    static ImageRenderer renderer(gpuDevice());
    return renderer;
}

std::vector<std::uint8_t> renderRGBA8(const Image& image, const Rect& bounds) {
    ImageRenderer& renderer = imageRenderer();
    std::vector<std::uint8_t> out(std::size_t(bounds.width * bounds.height * 4));
    EXPECT_TRUE(renderer.renderToRGBA8(image, bounds, out));
    return out;
}

std::vector<float> renderFloat(const Image& image, const Rect& bounds, TextureFormat format) {
    auto texture = imageRenderer().renderToTexture(image, bounds, format);
    EXPECT_TRUE(texture);
    return texture ? texture->readRGBAFloat() : std::vector<float>{};
}

std::array<int, 4> pixelAt(const std::vector<std::uint8_t>& topDown, int width, int height, int x,
                           int y) {
    // Flips y, since the rows run top-down: in a 4 × 3 picture, (1, 0) is at (2 × 4 + 1) × 4 =
    // byte 36.
    std::size_t at = (std::size_t(height - 1 - y) * std::size_t(width) + std::size_t(x)) * 4;
    return {topDown[at], topDown[at + 1], topDown[at + 2], topDown[at + 3]};
}

}  // namespace lumetra::testing
