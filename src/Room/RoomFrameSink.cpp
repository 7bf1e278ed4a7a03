#include "Room/RoomFrameSink.h"

#include <numbers>

namespace lumetra {

std::optional<Image> RoomFrameTraits::makeImage(const RoomVideoFrame& frame) {
    const PackedPixels& pixels = frame.pixels;
    if (pixels.data == nullptr || pixels.width <= 0 || pixels.height <= 0 || !frame.owner) {
        return std::nullopt;
    }
    // The frame's extent carrying its CPU pixels (a recording reads them as they are). The
    // upload on first render comes with the production client: until then nothing is drawn.
    return Image::constantColor(Color::clear())
        .cropped(Rect{0, 0, static_cast<double>(pixels.width), static_cast<double>(pixels.height)})
        .withCPUPixels(pixels, frame.owner);
}

Image RoomFrameTraits::oriented(Image image, FrameOrientation orientation) {
    double quarterTurns = 0;
    switch (orientation) {
        case FrameOrientation::up:
            return image;
        case FrameOrientation::right:
            quarterTurns = -1;
            break;
        case FrameOrientation::down:
            quarterTurns = 2;
            break;
        case FrameOrientation::left:
            quarterTurns = 1;
            break;
    }
    Image turned =
        image.transformed(AffineTransform::rotation(quarterTurns * std::numbers::pi / 2));
    const Rect extent = turned.extent();
    return turned.transformed(AffineTransform::translation(-extent.x, -extent.y));
}

}  // namespace lumetra
