#pragma once

// The nodes of an image's recipe. Internal to the image layer: looks build images through
// Image and ImageKernel only.

#include "Platform/Image/Image.h"
#include "Platform/Image/ImageKernel.h"

#include <array>
#include <memory>
#include <variant>
#include <vector>

namespace lumetra {

struct TextureSource {
    std::shared_ptr<const Texture> texture;
};
// CPU pixels (rows top-down), uploaded where a render first reads them: an image that is
// never drawn costs no upload, one drawn often costs one. The upload is kept in the node, and
// touched only where the device's context is current.
struct PixelsSource {
    PackedPixels pixels;
    std::shared_ptr<const void> owner;
    // The uploaded texture as a top-down image; none before the first render.
    mutable std::shared_ptr<const ImageNode> uploaded;
};
struct ConstantSource {
    std::array<float, 4> premultiplied{};
};
struct CropStep {
    Image input;
    Rect rect;
};
struct TransformStep {
    Image input;
    AffineTransform transform;
};
struct ClampStep {
    Image input;
};
struct ColorMatrixStep {
    Image input;
    ColorMatrix matrix;
};
struct CompositeStep {
    Image layer;
    Image background;
    CompositeMode mode;
};
struct KernelStep {
    std::shared_ptr<ImageKernel::State> kernel;
    std::vector<KernelArgument> arguments;
    ImageKernel::RegionOfInterest regionOfInterest;
};

struct ImageNode {
    using Payload =
        std::variant<TextureSource, PixelsSource, ConstantSource, CropStep, TransformStep,
                     ClampStep, ColorMatrixStep, CompositeStep, KernelStep>;
    Rect extent;
    Payload payload;

    // A node in a block kept for reuse: recipes rebuilt every display tick allocate no memory
    // once as many nodes have existed at once as a tick needs. Any thread (nodes are made on
    // the main thread and may be released on others).
    static std::shared_ptr<const ImageNode> make(Rect extent, Payload payload);
};

}  // namespace lumetra
