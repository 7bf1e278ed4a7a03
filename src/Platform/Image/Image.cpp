#include "Platform/Image/Image.h"

#include "Platform/GPU/Texture.h"
#include "Platform/Image/BuiltinKernels.h"
#include "Platform/Image/ImageNode.h"

#include <cmath>

namespace lumetra {

namespace {

Image make(Rect extent, ImageNode::Payload payload) {
    return Image(std::make_shared<const ImageNode>(ImageNode{extent, std::move(payload)}));
}

}  // namespace

Image::Image() = default;

Image Image::fromTexture(std::shared_ptr<const Texture> texture) {
    if (!texture) {
        return {};
    }
    Rect extent{0, 0, double(texture->width()), double(texture->height())};
    return make(extent, TextureSource{std::move(texture)});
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

Image Image::cropped(const Rect& rect) const {
    Rect extent = this->extent().intersection(rect);
    if (extent.isEmpty()) {
        return {};
    }
    if (rect.contains(this->extent())) {
        return *this;
    }
    return make(extent, CropStep{*this, rect});
}

Image Image::transformed(const AffineTransform& transform) const {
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

Image Image::gaussianBlurred(double radius) const {
    if (isEmpty() || !(radius > 0.0) || !std::isfinite(radius)) {
        return *this;
    }
    double reach = std::ceil(3 * radius);
    Rect grown = extent().insetBy(-reach, -reach);
    Image horizontal = BuiltinKernels::gaussianBlur1D().apply(
        extent().insetBy(-reach, 0), {*this, float(radius), Vec2{1, 0}},
        [reach](int, const Rect& r) { return r.insetBy(-reach, 0); });
    return BuiltinKernels::gaussianBlur1D().apply(
        grown, {horizontal, float(radius), Vec2{0, 1}},
        [reach](int, const Rect& r) { return r.insetBy(0, -reach); });
}

Image Image::blendedWithMask(const Image& background, const Image& mask) const {
    Rect extent = this->extent().unionWith(background.extent());
    // Rec. 709 luminance of the (premultiplied) mask.
    return BuiltinKernels::blendWithMask().apply(
        extent, {*this, background, mask, Vec4{0.2126f, 0.7152f, 0.0722f, 0}});
}

Image Image::blendedWithAlphaMask(const Image& background, const Image& mask) const {
    Rect extent = this->extent().unionWith(background.extent());
    return BuiltinKernels::blendWithMask().apply(extent,
                                                 {*this, background, mask, Vec4{0, 0, 0, 1}});
}

}  // namespace lumetra
