/*
 * Builds images as a graph of nodes: an operation works out the extent of its result and wraps its
 * input images, unchanged, in a new step. Operations that would change nothing mostly return the
 * image itself, and those left without area return the empty image. Filters go through the
 * built-in kernels; the blur and halving also pass a function that maps an output rectangle to the
 * input area it reads. Large blurs chain several such steps: halve, blur, scale up, crop.
 */
#include "Platform/Image/Image.h"

#include "Platform/GPU/Texture.h"
#include "Platform/Image/BuiltinKernels.h"
#include "Platform/Image/ImageNode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <variant>

namespace lumetra {

namespace {

Image make(Rect extent, ImageNode::Payload payload) {
    return Image(ImageNode::make(extent, std::move(payload)));
}

}  // namespace

Image::Image() = default;

Image Image::fromTexture(std::shared_ptr<const Texture> texture) {
    if (!texture) {
        return {};
    }
    // The size is read before the pointer is moved into the payload.
    Rect extent{0, 0, double(texture->width()), double(texture->height())};
    return make(extent, TextureSource{std::move(texture)});
}

Image Image::fromTopDownTexture(std::shared_ptr<const Texture> texture) {
    if (!texture) {
        return {};
    }
    // The scale mirrors the picture into -h to 0 and the translation lifts it back to 0 to h, so y
    // becomes h - y.
    double h = texture->height();
    return fromTexture(std::move(texture))
        .transformed(AffineTransform::scale(1, -1).then(AffineTransform::translation(0, h)));
}

Image Image::fromCPUPixels(PackedPixels pixels, std::shared_ptr<const void> owner) {
    // A row must hold width pixels of 4 bytes and start a whole number of pixels after the last
    // one; without an owner nothing would keep the memory alive.
    if (pixels.data == nullptr || pixels.width <= 0 || pixels.height <= 0 ||
        pixels.stride < pixels.width * 4 || pixels.stride % 4 != 0 || !owner) {
        return {};
    }
    Rect extent{0, 0, double(pixels.width), double(pixels.height)};
    // The pixels and owner go in twice: into the node, for rendering, and into the image itself,
    // for cpuPixels().
    return make(extent, PixelsSource{pixels, owner, nullptr}).withCPUPixels(pixels, owner);
}

Image Image::constantColor(Color color) {
    return make(Rect::infinite(), ConstantSource{color.premultiplied()});
}

Image Image::randomNoise() {
    return BuiltinKernels::randomNoise().apply(Rect::infinite(), {});
}

Image Image::smoothLinearGradient(Point point0, Point point1, Color color0, Color color1) {
    return BuiltinKernels::smoothLinearGradient().apply(
        Rect::infinite(), {Vec2{float(point0.x), float(point0.y)},
                           Vec2{float(point1.x), float(point1.y)}, color0, color1});
}

Image Image::gaussianGradient(Point center, Color color0, Color color1, double radius) {
    return BuiltinKernels::gaussianGradient().apply(
        Rect::infinite(), {Vec2{float(center.x), float(center.y)}, color0, color1, float(radius)});
}

Rect Image::extent() const {
    return node_ ? node_->extent : Rect{};
}

bool Image::isEmpty() const {
    return extent().isEmpty();
}

bool Image::readsTextures() const {
    if (!node_) {
        return false;
    }
    // Walks the graph down to its sources. The last branch takes a step with a single member
    // called input; a new payload type without one needs a branch of its own or this does not
    // compile.
    return std::visit(
        [](const auto& step) {
            using Step = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<Step, TextureSource>) {
                return step.texture != nullptr;
            } else if constexpr (std::is_same_v<Step, ConstantSource> ||
                                 std::is_same_v<Step, PixelsSource>) {
                // CPU pixels: another thread's renderer uploads its own copy.
                return false;
            } else if constexpr (std::is_same_v<Step, CompositeStep>) {
                return step.layer.readsTextures() || step.background.readsTextures();
            } else if constexpr (std::is_same_v<Step, KernelStep>) {
                return std::any_of(step.arguments.begin(), step.arguments.end(),
                                   [](const KernelArgument& argument) {
                                       // Arguments that are not images, such as vectors and
                                       // colours, give null here and count as no texture.
                                       const Image* image = std::get_if<Image>(&argument);
                                       return image && image->readsTextures();
                                   });
            } else {
                return step.input.readsTextures();
            }
        },
        node_->payload);
}

Image Image::cropped(const Rect& rect) const {
    Rect extent = this->extent().intersection(rect);
    if (extent.isEmpty()) {
        return {};
    }
    // A crop that removes nothing adds no node, and returning the image itself also keeps its CPU
    // pixels.
    if (rect.contains(this->extent())) {
        return *this;
    }
    return make(extent, CropStep{*this, rect});
}

Image Image::transformed(const AffineTransform& transform) const {
    // A transform that cannot be inverted squeezes the picture to practically no area, so nothing
    // is left to draw.
    if (isEmpty() || !transform.isInvertible()) {
        return {};
    }
    if (transform.isIdentity()) {
        return *this;
    }
    return make(transform.apply(extent()), TransformStep{*this, transform});
}

Image Image::clampedToExtent() const {
    if (isEmpty() || extent().isInfinite()) {
        return *this;
    }
    return make(Rect::infinite(), ClampStep{*this});
}

Image Image::composited(CompositeMode mode, const Image& background) const {
    // An empty layer over a background with area still becomes a step, because modes such as
    // sourceIn change the background where the layer is clear.
    Rect extent = this->extent().unionWith(background.extent());
    if (extent.isEmpty()) {
        return {};
    }
    return make(extent, CompositeStep{*this, background, mode});
}

Image Image::colorMatrixed(const ColorMatrix& matrix) const {
    if (isEmpty() || matrix.isIdentity()) {
        return *this;
    }
    return make(extent(), ColorMatrixStep{*this, matrix});
}

namespace {

// The separable blur at full resolution: 2 × ceil(3σ) + 1 taps per pixel and direction.
Image separableBlur(const Image& image, double sigma) {
    // Three sigma each way: sigma 1.2 gives 4 pixels, and sigma 3 gives the full 9 the kernel
    // allows.
    int taps = std::clamp(int(std::ceil(3 * sigma)), 1, BuiltinKernels::maxBlurReach);
    double reach = taps;
    // Weights of pixels 0 to reach, normalised over the whole row.
    std::array<float, 12> w{};
    double total = 0;
    // The total covers both sides while only one side is stored, so weight 0 plus twice the others
    // is 1. Sigma 1 gives about 0.399, 0.242, 0.054 and 0.004. Slots past the reach stay 0.
    for (int i = -taps; i <= taps; ++i) {
        total += std::exp(-0.5 * i * i / (sigma * sigma));
    }
    for (int i = 0; i <= taps; ++i) {
        w[std::size_t(i)] = float(std::exp(-0.5 * i * i / (sigma * sigma)) / total);
    }
    Vec4 w0{w[0], w[1], w[2], w[3]}, w1{w[4], w[5], w[6], w[7]}, w2{w[8], w[9], w[10], w[11]};
    const ImageKernel& kernel = BuiltinKernels::gaussianBlur1D(taps);
    // The first pass grows the extent sideways only; the second reads its rows up to reach above
    // and below, so its extent grows both ways.
    Image horizontal =
        kernel.apply(image.extent().insetBy(-reach, 0), {image, w0, w1, w2, Vec2{1, 0}},
                     [reach](int, const Rect& r) { return r.insetBy(-reach, 0); });
    return kernel.apply(image.extent().insetBy(-reach, -reach),
                        {horizontal, w0, w1, w2, Vec2{0, 1}},
                        [reach](int, const Rect& r) { return r.insetBy(0, -reach); });
}

// Half the size in each direction, each pixel the mean of a 2 × 2 block.
Image halved(const Image& image) {
    // Edges round outward so that no odd border pixel is lost: -3 to 5 becomes -2 to 3. An
    // infinite extent is kept as it is, since half its width would no longer count as infinite.
    Rect e = image.extent();
    Rect half = e.isInfinite() ? e
                               : Rect::fromEdges(std::floor(e.minX() / 2), std::floor(e.minY() / 2),
                                                 std::ceil(e.maxX() / 2), std::ceil(e.maxY() / 2));
    return BuiltinKernels::halfSize().apply(half, {image}, [](int, const Rect& r) {
        return r.isInfinite() ? r : Rect{r.x * 2, r.y * 2, r.width * 2, r.height * 2};
    });
}

// Above this sigma the blur runs on a halved (and halved again...) image and is scaled back up;
// the taps per pixel stay bounded whatever the radius.
constexpr double directBlurLimit = 3;

}  // namespace

Image Image::gaussianBlurred(double radius) const {
    // Below a quarter pixel a neighbour weighs less than 1/2900: the blur changes nothing.
    constexpr double noticeableRadius = 0.25;
    // The negated comparison also catches a radius that is not a number.
    if (isEmpty() || !(radius >= noticeableRadius) || !std::isfinite(radius)) {
        return *this;
    }
    double reach = std::ceil(3 * radius);
    Rect grown = extent().insetBy(-reach, -reach);
    if (radius <= directBlurLimit) {
        return separableBlur(*this, radius);
    }
    Image small = *this;
    double scale = 1;
    // Radius 10 halves twice, 10 to 5 to 2.5, and ends at scale 4. The limit of 64 bounds the
    // number of passes; for radii far above 192 sigma then stays over 3 and separableBlur holds
    // its reach at 9.
    while (radius / scale > directBlurLimit && scale < 64) {
        small = halved(small);
        scale *= 2;
    }
    // The box means of the halvings widen the kernel a little: take it out of the blur.
    double boxVariance = (scale * scale - 1) / 12;
    // Variances of successive blurs add, so the halvings' share is subtracted, and the division
    // turns full-size pixels into small ones. Radius 10 at scale 4: the share is 15 / 12 = 1.25,
    // and sigma is √98.75 / 4, about 2.48.
    double sigma = std::sqrt(std::max(radius * radius - boxVariance, 1.0)) / scale;
    // Outward rounding and the coarser reach can overshoot the promised extent: at radius 10 the
    // small blur reaches 8 pixels, 32 at full size, and the crop brings that back to 30.
    return separableBlur(small, sigma)
        .transformed(AffineTransform::scale(scale, scale))
        .cropped(grown);
}

// The mask does not add to the extent. Outside its own extent it is transparent, so its luminance
// is 0 and the background shows.
Image Image::blendedWithMask(const Image& background, const Image& mask) const {
    Rect extent = this->extent().unionWith(background.extent());
    // Rec. 709 luminance of the (premultiplied) mask.
    return BuiltinKernels::blendWithMask().apply(
        extent, {*this, background, mask, Vec4{0.2126f, 0.7152f, 0.0722f, 0}});
}

Image Image::blendedWithAlphaMask(const Image& background, const Image& mask) const {
    Rect extent = this->extent().unionWith(background.extent());
    // Same kernel as blendedWithMask; these weights pick alpha alone and ignore the mask's colour.
    return BuiltinKernels::blendWithMask().apply(extent,
                                                 {*this, background, mask, Vec4{0, 0, 0, 1}});
}

Image Image::dissolvedInto(const Image& target, double time) const {
    Rect extent = this->extent().unionWith(target.extent());
    // Not a number fails the comparison and gives 0, which is why the test comes before std::min;
    // 1.5 gives 1.
    float t = time > 0 ? float(std::min(time, 1.0)) : 0.0f;
    return BuiltinKernels::dissolve().apply(extent, {*this, target, t});
}

Image Image::withCPUPixels(PackedPixels pixels, std::shared_ptr<const void> owner) const {
    // The copy shares the node but not any CPU pixels held before; the given ones take their
    // place.
    Image copy(node_);
    copy.cpu_ = ImageCPUPixels{pixels, std::move(owner)};
    return copy;
}

}  // namespace lumetra
