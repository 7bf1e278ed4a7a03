#pragma once

#include "Platform/Image/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// What the show commands, the header and the show-state chips read and call of the camera
// receiver. The room receiver implements it once it exists; until then they get none. Main
// thread.
class ShowReceiver {
public:
    enum class Mode { running, paused };
    enum class CameraTransition { cut, dissolve, flash };

    virtual ~ShowReceiver() = default;

    virtual Mode mode() const = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // True while the room connection is up.
    virtual bool isConnected() const = 0;
    // Camera frames received by all cameras during the last one-second tick.
    virtual double fps() const = 0;
    // Camera frames received since the receiver was made; not published.
    virtual std::uint64_t framesReceived() const = 0;

    // Camera identities in display order; includePlayback adds recordings played as cameras.
    virtual std::vector<std::string> orderedCameraIDs(bool includePlayback) const = 0;
    // The name a recording played back as a camera was registered with.
    virtual std::optional<std::string> playbackDisplayName(const std::string& identity) const = 0;
    // The display name of the identity's paired-device slot.
    virtual std::optional<std::string> slotDisplayName(const std::string& identity) const = 0;
    // The picture size to record the camera at, none when unknown.
    virtual std::optional<Size> recordingCanvasHint(const std::string& identity) const = 0;

    // The primary program camera, none when the program has no camera.
    virtual std::optional<std::string> activeCameraIdentity() const = 0;
    // Whether the identity may feed the program now (not blocked, not paused, online).
    virtual bool canReceiveFrames(std::string_view identity) const = 0;
    // Makes the identities the program camera set with that primary.
    virtual void setCameraProgram(std::vector<std::string> identities, std::string primary,
                                  CameraTransition transition) = 0;
    // Leaves the program without a camera.
    virtual void clearActiveCameraState() = 0;
};

}  // namespace lumetra
