#pragma once

#include "Control/ReceiverControlling.h"

#include <memory>

namespace lumetra {

class RoomReceiver;

// The control hub's view of the camera receiver: its program set, paused cameras and camera
// order, with the hub's transitions mapped onto the receiver's. USB discovery belongs to the
// cameras of this computer, so a scan only reports that access is granted. Main thread.
class RoomReceiverControl final : public ReceiverControlling {
public:
    explicit RoomReceiverControl(std::shared_ptr<RoomReceiver> receiver);

    const std::optional<std::string>& activeCameraIdentity() const override;
    const std::vector<std::string>& activeCameraIdentities() const override;
    Signal<>& activeCameraChanges() override;
    const IdentitySet& pausedIdentities() const override;
    const IdentitySet& connectedIdentities() const override;
    std::vector<std::string> orderedCameraIDs(bool includePlayback) const override;
    std::vector<std::string> orderedCameraIDsIncludingPaused() const override;
    bool canReceiveFrames(std::string_view identity) const override;
    std::optional<std::string> playbackDisplayName(std::string_view identity) const override;
    std::optional<CameraHealth> health(std::string_view identity) const override;
    void setCameraProgram(std::vector<std::string> identities, std::optional<std::string> primary,
                          CameraTransition transition) override;
    void clearActiveCameraState() override;
    void setCameraMix(std::vector<std::string> identities, CameraTransition transition) override;
    void toggleCameraInMix(std::string_view identity) override;
    void togglePauseCamera(std::string_view identity) override;
    bool discoverUSBCamerasIfAuthorized() override;
    // The name the paired devices store holds for a camera (one it was given or set itself).
    std::optional<std::string> pairedDeviceName(std::string_view identity) const;

private:
    std::shared_ptr<RoomReceiver> receiver_;
};

}  // namespace lumetra
