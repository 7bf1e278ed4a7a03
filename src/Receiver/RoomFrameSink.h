#pragma once

#include "Platform/Image/Image.h"
#include "Receiver/FrameSink.h"
#include "Receiver/RoomClient.h"

#include <optional>

namespace lumetra {

// How a room camera's decoded frames become images: the image keeps the frame's pooled RGBA
// pixels (converted once from the decoder's I420) as they are, with no further copy and no GPU
// step on the decoder thread.
struct RoomFrameTraits {
    using Frame = RoomVideoFrame;
    using Image = lumetra::Image;

    // Nothing for a frame without pixels.
    static std::optional<Image> makeImage(const RoomVideoFrame& frame);
    static VideoRotation rotation(const RoomVideoFrame& frame) { return frame.rotation; }
    // Turned about the origin and moved back so the extent starts at (0, 0).
    static Image oriented(Image image, FrameOrientation orientation);
};

using RoomFrameSink = FrameSink<RoomFrameTraits>;

}  // namespace lumetra
