#pragma once

#include "Platform/GPU/Texture.h"
#include "Platform/Image/Geometry.h"
#include "Platform/Image/Image.h"

#include <cstdint>
#include <memory>
#include <span>

namespace lumetra {

class GPUDevice;
class TexturePool;

// Turns images into pixels with GL passes on the device's context (the design's image
// context). Point-wise steps (crops, transforms, clamps, colour matrices, constants) and
// chains of composites are fused into the passes that read them; intermediates come from the
// device's texture pool, so a frame of the same shape as the last allocates no texture.
// Main thread (the thread where the device's context is current). One made over a pool of its
// own serves one other thread, in a context shared with the device's; it sets kernel uniforms
// on programs of its own, so both threads may render the same kernels at once.
class ImageRenderer {
public:
    explicit ImageRenderer(GPUDevice& device);
    explicit ImageRenderer(std::shared_ptr<TexturePool> pool);
    ~ImageRenderer();
    ImageRenderer(const ImageRenderer&) = delete;
    ImageRenderer& operator=(const ImageRenderer&) = delete;

    // Renders bounds of the image (whole pixels) into the whole target, bounds' bottom-left
    // corner at the target's first pixel. False when the renderer's programs are unusable.
    bool render(const Image& image, Texture& target, const Rect& bounds);
    // The same into a texture of the pool (returned to it when released).
    std::shared_ptr<Texture> renderToTexture(const Image& image, const Rect& bounds,
                                             TextureFormat format = TextureFormat::rgba16f);
    // Renders bounds into out as 8-bit RGBA, rows top-down; out holds width × height × 4 bytes.
    bool renderToRGBA8(const Image& image, const Rect& bounds, std::span<std::uint8_t> out);

    struct Statistics {
        std::uint64_t passes = 0;
        // Draw calls: a composite pass drawn in rectangles, each with the layers found there,
        // makes one pass of several draws.
        std::uint64_t draws = 0;
        std::uint64_t intermediateTextures = 0;
        // CPU pixels uploaded for the images that carry them.
        std::uint64_t uploads = 0;
    };
    // Counts since the renderer was made.
    Statistics statistics() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace lumetra
