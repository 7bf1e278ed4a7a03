#pragma once

#include "Platform/Runtime/Signal.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumetra {

// What the control hub and its registry use of the camera receiver: its camera lists and sets,
// and the operations that change the program camera, the camera mix and the paused cameras.
// The receiver implements it; tests use a double. Main thread.
class ReceiverControlling {
public:
    using IdentitySet = std::set<std::string, std::less<>>;
    // How the program changes camera.
    enum class CameraTransition { cut, dissolve, flash };
    // A camera's current health grade.
    enum class CameraHealth { ok, weak, unknown };

    virtual ~ReceiverControlling() = default;

    // The primary program camera; none while no camera is active.
    virtual const std::optional<std::string>& activeCameraIdentity() const = 0;
    // The program camera set.
    virtual const std::vector<std::string>& activeCameraIdentities() const = 0;
    // Emitted on the main thread when either of the two above changes.
    virtual Signal<>& activeCameraChanges() = 0;

    // The cameras the operator paused, and those connected to the room.
    virtual const IdentitySet& pausedIdentities() const = 0;
    virtual const IdentitySet& connectedIdentities() const = 0;
    // The cameras that can deliver frames now: paired slots first in slot order, then the
    // others; clips played back as cameras only with includePlayback.
    virtual std::vector<std::string> orderedCameraIDs(bool includePlayback) const = 0;
    // Display order with paused cameras included.
    virtual std::vector<std::string> orderedCameraIDsIncludingPaused() const = 0;
    // Not blocked or paused, and a subscribed room track, a clip playback or an online local
    // camera.
    virtual bool canReceiveFrames(std::string_view identity) const = 0;
    // The display name of a recorded clip played back under that identity.
    virtual std::optional<std::string> playbackDisplayName(std::string_view identity) const = 0;
    // None when no health judge exists for the identity.
    virtual std::optional<CameraHealth> health(std::string_view identity) const = 0;

    // Makes the identities the program set with that primary.
    virtual void setCameraProgram(std::vector<std::string> identities,
                                  std::optional<std::string> primary,
                                  CameraTransition transition) = 0;
    // Leaves the program with no camera.
    virtual void clearActiveCameraState() = 0;
    // Keeps the identities that can deliver frames, in order, the first as primary; an empty
    // list empties the program set.
    virtual void setCameraMix(std::vector<std::string> identities, CameraTransition transition) = 0;
    // Adds the identity to the program set, or removes it when it is there.
    virtual void toggleCameraInMix(std::string_view identity) = 0;
    virtual void togglePauseCamera(std::string_view identity) = 0;
    // Whether camera access is granted; discovers the USB cameras when it is.
    virtual bool discoverUSBCamerasIfAuthorized() = 0;
};

}  // namespace lumetra
