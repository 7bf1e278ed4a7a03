#pragma once

#include "Platform/Image/Color.h"
#include "Platform/Image/CompositeMode.h"
#include "Platform/Image/Geometry.h"
#include "Platform/Media/PackedPixels.h"

#include <memory>

namespace lumetra {

class Texture;
struct ImageNode;

// The CPU picture (rows top-down) an image was uploaded from, with what keeps it alive.
struct ImageCPUPixels {
    PackedPixels pixels;
    std::shared_ptr<const void> owner;
};

// An immutable image: a recipe of pixels over an extent (origin bottom-left, premultiplied RGBA
// in device RGB). A sample outside the extent is transparent black. Building images costs no
// GPU work; ImageRenderer renders them. Cheap to copy; safe to share between threads, though
// rendering happens where the GL context is current.
class Image {
public:
    // The empty image: empty extent, nothing drawn.
    Image();

    // The texture's pixels over (0, 0, width, height). The image keeps the texture alive; the
    // texture must not change while an image of it may still be rendered.
    static Image fromTexture(std::shared_ptr<const Texture> texture);

    // The same for a texture whose row 0 is the top row (a top-down CPU frame uploaded as it
    // is); the flip costs nothing, it folds into the pass that reads the image.
    static Image fromTopDownTexture(std::shared_ptr<const Texture> texture);

    // CPU pixels (4 bytes each, rows top-down) over (0, 0, width, height), kept alive by owner
    // and remembered as the image's CPU pixels. Nothing is uploaded here: a render that reads
    // the image uploads it once, into a texture of the device's pool that goes back to it with
    // the image. Empty for pixels without data or area.
    static Image fromCPUPixels(PackedPixels pixels, std::shared_ptr<const void> owner);

    // Generators, of infinite extent until cropped.
    static Image constantColor(Color color);
    // Four independent values uniform in 0…1 per whole pixel, the same every frame.
    static Image randomNoise();
    // Smooth (smoothstep-eased) ramp from color0 at point0 to color1 at point1, constant beyond.
    static Image smoothLinearGradient(Point point0, Point point1, Color color0, Color color1);
    // color0 at the centre falling off as a Gaussian to color1 at the radius and beyond.
    static Image gaussianGradient(Point center, Color color0, Color color1, double radius);

    Rect extent() const;
    bool isEmpty() const;
    // True when drawing it samples a texture (its own or one of its inputs').
    bool readsTextures() const;

    Image cropped(const Rect& rect) const;
    Image transformed(const AffineTransform& transform) const;
    // Extends the edge pixels without limit (infinite extent).
    Image clampedToExtent() const;

    // This image as the layer over background with the mode; extent is the union.
    Image composited(CompositeMode mode, const Image& background) const;
    // Matrix applied to straight colours, result premultiplied again; extent unchanged.
    Image colorMatrixed(const ColorMatrix& matrix) const;
    // Gaussian with standard deviation radius pixels; the extent grows by 3 × radius. The image
    // itself below a quarter pixel, where no neighbour weighs as much as 1/2900.
    Image gaussianBlurred(double radius) const;
    // This image where the mask's luminance is 1, background where it is 0, mixed between.
    Image blendedWithMask(const Image& background, const Image& mask) const;
    // The same with the mask's alpha.
    Image blendedWithAlphaMask(const Image& background, const Image& mask) const;
    // This image dissolving into target: (1 − time) × this + time × target on premultiplied
    // values, time limited to 0 to 1 (not a number counts as 0); extent the union.
    Image dissolvedInto(const Image& target, double time) const;

    // The same image, remembering the CPU pixels it was made from, so that a recording of it
    // needs no read-back. Every derived image (crop, transform, filter) forgets them.
    Image withCPUPixels(PackedPixels pixels, std::shared_ptr<const void> owner) const;
    const ImageCPUPixels* cpuPixels() const { return cpu_.owner ? &cpu_ : nullptr; }

    const std::shared_ptr<const ImageNode>& node() const { return node_; }
    explicit Image(std::shared_ptr<const ImageNode> node) : node_(std::move(node)) {}

private:
    std::shared_ptr<const ImageNode> node_;
    // Held in place: a frame that carries its pixels costs no allocation.
    ImageCPUPixels cpu_;
};

}  // namespace lumetra
