#pragma once

#include "Platform/GPU/GPUDevice.h"
#include "Platform/GPU/Texture.h"
#include "Platform/Image/Image.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace lumetra {
class ImageRenderer;
}

namespace lumetra::testing {

// The process GPU device (llvmpipe here), made on first use. Skips the test when there is none.
GPUDevice& gpuDevice();

#define LUMETRA_REQUIRE_GPU()                       \
    do {                                            \
        if (!::lumetra::testing::hasGPU()) {        \
            GTEST_SKIP() << "no OpenGL 4.5 device"; \
        }                                           \
    } while (0)

bool hasGPU();

// A texture of premultiplied float RGBA pixels given bottom row first.
std::shared_ptr<Texture> floatTexture(int width, int height, const std::vector<float>& rgba,
                                      TextureFormat format = TextureFormat::rgba32f);
Image floatImage(int width, int height, const std::vector<float>& rgba);
// The renderer renderRGBA8 uses.
ImageRenderer& imageRenderer();
// Renders bounds as RGBA8 rows top-down.
std::vector<std::uint8_t> renderRGBA8(const Image& image, const Rect& bounds);
// Renders bounds as float RGBA (premultiplied), rows bottom-up, through a target of that format.
std::vector<float> renderFloat(const Image& image, const Rect& bounds,
                               TextureFormat format = TextureFormat::rgba32f);
// The pixel at (x, y) counted from the bottom-left of a top-down RGBA8 buffer of that size.
std::array<int, 4> pixelAt(const std::vector<std::uint8_t>& topDown, int width, int height, int x,
                           int y);

}  // namespace lumetra::testing
