#pragma once

namespace lumetra {

struct VideoSize {
    int width = 0;
    int height = 0;

    bool operator==(const VideoSize&) const = default;
};

// Rotation of a decoded frame as its sender reports it.
enum class VideoRotation { rotation0, rotation90, rotation180, rotation270 };

constexpr int rotationDegrees(VideoRotation rotation) {
    switch (rotation) {
        case VideoRotation::rotation0:
            return 0;
        case VideoRotation::rotation90:
            return 90;
        case VideoRotation::rotation180:
            return 180;
        case VideoRotation::rotation270:
            return 270;
    }
    return 0;
}

// The turn that makes a frame upright, by its EXIF orientation number.
enum class FrameOrientation { up = 1, down = 3, right = 6, left = 8 };

constexpr FrameOrientation frameOrientation(VideoRotation rotation) {
    switch (rotation) {
        case VideoRotation::rotation0:
            return FrameOrientation::up;
        case VideoRotation::rotation90:
            return FrameOrientation::right;
        case VideoRotation::rotation180:
            return FrameOrientation::down;
        case VideoRotation::rotation270:
            return FrameOrientation::left;
    }
    return FrameOrientation::up;
}

// What the room client calls with the decoded frames of a remote video track. Frame is the room
// client's decoded frame. Every member is called on the room client's own threads.
template <typename Frame>
class VideoRenderer {
public:
    virtual ~VideoRenderer() = default;

    // Whether the client should ask the sender for adaptiveStreamSize.
    virtual bool isAdaptiveStreamEnabled() const = 0;
    virtual VideoSize adaptiveStreamSize() const = 0;
    // The client's notice of a display size.
    virtual void set(VideoSize size) = 0;
    virtual void render(const Frame& frame) = 0;
};

}  // namespace lumetra
