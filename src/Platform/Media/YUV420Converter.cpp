#include "Platform/Media/YUV420Converter.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {

// One pixel by the matrix's formula, for the odd last column.
void convertPixel(const YUV420Picture& picture, int x, int y, std::uint8_t* out) {
    const bool bt709 = picture.matrix == YUV420Picture::Matrix::bt709;
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double luma =
        picture.planes[0][std::size_t(y) * std::size_t(picture.strides[0]) + std::size_t(x)];
    const std::size_t chroma = std::size_t(y / 2);
    const double cb =
        picture.planes[1][chroma * std::size_t(picture.strides[1]) + std::size_t(x / 2)];
    const double cr =
        picture.planes[2][chroma * std::size_t(picture.strides[2]) + std::size_t(x / 2)];
    const double yy = picture.fullRange ? luma : (luma - 16) * 255.0 / 219.0;
    const double scale = picture.fullRange ? 1.0 : 255.0 / 224.0;
    const double pb = (cb - 128) * scale, pr = (cr - 128) * scale;
    const double r = yy + 2 * (1 - kr) * pr;
    const double b = yy + 2 * (1 - kb) * pb;
    const double g = (yy - kr * r - kb * b) / (1 - kr - kb);
    const auto clamp = [](double c) {
        return std::uint8_t(std::lround(std::clamp(c, 0.0, 255.0)));
    };
    out[0] = clamp(r);
    out[1] = clamp(g);
    out[2] = clamp(b);
    out[3] = 255;
}

}  // namespace

YUV420Converter::~YUV420Converter() {
    sws_freeContext(context_);
}

bool YUV420Converter::convert(const YUV420Picture& picture, PixelBuffer& destination) {
    const int w = picture.width;
    const int h = picture.height;
    if (w <= 0 || h <= 0 || destination.width() != w || destination.height() != h)
        return false;
    const int chromaWidth = (w + 1) / 2;
    for (int plane = 0; plane < 3; ++plane) {
        if (!picture.planes[plane] || picture.strides[plane] < (plane == 0 ? w : chromaWidth))
            return false;
    }
    // libswscale takes the even columns and rows, where its fast path holds (for an odd size it
    // takes other paths, which shift or blend the chroma); an odd last column or row is worked
    // out here.
    const int evenWidth = w & ~1;
    const int evenHeight = h & ~1;
    const auto pixel = [&](int x, int y) {
        convertPixel(picture, x, y,
                     destination.data() + std::size_t(y) * std::size_t(destination.stride()) +
                         std::size_t(x) * 4);
    };
    if (w & 1) {
        for (int y = 0; y < h; ++y)
            pixel(w - 1, y);
    }
    if (h & 1) {
        for (int x = 0; x < evenWidth; ++x)
            pixel(x, h - 1);
    }
    if (evenWidth == 0 || evenHeight == 0)
        return true;
    // No accurate rounding and no full chroma interpolation: either leaves the fast path and
    // costs several times as much.
    SwsContext* context =
        sws_getCachedContext(context_, evenWidth, evenHeight, AV_PIX_FMT_YUV420P, evenWidth,
                             evenHeight, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!context)
        return false;
    // A new size may get a new context at the old one's address: the details go with every change.
    if (context != context_ || evenWidth != width_ || evenHeight != height_ ||
        picture.matrix != matrix_ || picture.fullRange != fullRange_) {
        const int* coefficients = sws_getCoefficients(
            picture.matrix == YUV420Picture::Matrix::bt709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
        sws_setColorspaceDetails(context, coefficients, picture.fullRange ? 1 : 0, coefficients, 1,
                                 0, 1 << 16, 1 << 16);
        matrix_ = picture.matrix;
        fullRange_ = picture.fullRange;
        width_ = evenWidth;
        height_ = evenHeight;
    }
    context_ = context;
    std::uint8_t* out[4] = {destination.data(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {destination.stride(), 0, 0, 0};
    const std::uint8_t* const in[4] = {picture.planes[0], picture.planes[1], picture.planes[2],
                                       nullptr};
    const int inStrides[4] = {picture.strides[0], picture.strides[1], picture.strides[2], 0};
    return sws_scale(context, in, inStrides, 0, evenHeight, out, outStrides) == evenHeight;
}

}  // namespace lumetra
