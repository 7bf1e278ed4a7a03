#include "Receiver/RoomFrameSink.h"

#include <numbers>

namespace lumetra {

std::optional<Image> RoomFrameTraits::makeImage(const RoomVideoFrame& frame) {
    // A recording reads the CPU pixels as they are; a render uploads them where it first
    // reads them, so a camera that no picture shows costs no upload.
    Image image = Image::fromCPUPixels(frame.pixels, frame.owner);
    if (image.isEmpty()) {
        return std::nullopt;
    }
    return image;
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
