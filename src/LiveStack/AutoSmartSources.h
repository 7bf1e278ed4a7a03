#pragma once

#include "CameraBookkeeping/SourceStatus.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// What the Auto Smart director reads and calls of the camera receiver. An adapter holds its
// receiver weakly and answers available() false once it is gone. Main thread.
class AutoSmartCameras {
public:
    enum class Role { fixed, dynamic };
    enum class Transition { cut, dissolve, flash };

    virtual ~AutoSmartCameras() = default;

    virtual bool available() const = 0;
    // Camera identities in display order, playback identities left out.
    virtual std::vector<std::string> orderedCameraIDs() const = 0;
    virtual std::optional<std::string> activeCameraIdentity() const = 0;
    // None when the receiver keeps no status entry for the identity.
    virtual std::optional<SourceStatus> sourceStatus(std::string_view identity) const = 0;
    virtual bool isConnected(std::string_view identity) const = 0;
    virtual bool isPaused(std::string_view identity) const = 0;
    // The receiver's clock, seconds.
    virtual double now() const = 0;
    virtual bool isCameraFresh(std::string_view identity, double at) const = 0;
    virtual Role cameraRole(std::string_view identity) const = 0;
    virtual std::optional<std::string> pinnedIdentity() const = 0;
    virtual bool canReceiveFrames(std::string_view identity) const = 0;
    // Makes the identities the program set with that primary.
    virtual void setCameraProgram(std::vector<std::string> identities, std::string primary,
                                  Transition transition) = 0;
    virtual void clearActiveCameraState() = 0;
};

// What the director reads of the beat analysis. Main thread.
class AutoSmartBeats {
public:
    virtual ~AutoSmartBeats() = default;

    virtual bool available() const = 0;
    virtual bool hasStableGrid() const = 0;
    virtual long beatCount() const = 0;
    virtual double bpm() const = 0;
    virtual double energy() const = 0;
    virtual double onsetLevel() const = 0;
};

}  // namespace lumetra
