#pragma once

#include "Receiver/CameraPanelSource.h"

#include <functional>
#include <map>
#include <memory>

namespace lumetra {

class DemoSource;
class RoomReceiver;

// The cameras card's source over the running camera receiver: every camera it knows gets a
// row (the store's slots, then the demo camera and played-back clips, which have none); blocked
// identities, battery, health and roles are the receiver's and its store's, and every call acts
// on them, so a saved name and tags persist in the store. Compositions are off; pairing opens
// once the window gives its opener. Owns the thumbnail store. Main thread.
class RoomCameraPanelSource final : public CameraPanelSource {
public:
    RoomCameraPanelSource(std::shared_ptr<RoomReceiver> receiver, DemoSource& demo,
                          std::shared_ptr<CameraThumbnailStore> thumbnails);
    ~RoomCameraPanelSource() override;

    // Starts the thumbnail poll (window start-up).
    void start();
    // The USB exposure entry's controls, owned by the caller and outliving this source.
    void setUSBCameraControls(CameraExposureControls* controls) { exposure_ = controls; }
    CameraExposureControls* usbCameraControls() const override { return exposure_; }

    std::vector<Slot> slots() const override;
    std::optional<Slot> slot(const std::string& identity) const override;
    std::set<std::string> blockedIdentities() const override;
    std::vector<std::string> allTags() const override;

    std::set<std::string> connectedIdentities() const override;
    std::optional<std::string> activeCameraIdentity() const override;
    std::vector<std::string> activeCameraIdentities() const override;
    std::set<std::string> pausedIdentities() const override;
    bool canReceiveFrames(const std::string& identity) const override;
    std::map<std::string, SourceStatus> sourceStatusByIdentity() const override;
    std::map<std::string, CameraBatteryInfo> batteryByIdentity() const override;
    std::map<std::string, CameraStreamHealth> streamHealthByIdentity() const override;
    std::set<std::string> weakCameraIdentities() const override;
    CameraRoleCoordinator::CameraRole cameraRole(const std::string& identity) const override;
    std::optional<std::string> pinnedIdentity() const override;
    std::optional<std::string> sharedHubWarning(const std::string& identity) const override;
    std::optional<std::string> clientVersion(const std::string& identity) const override;
    std::shared_ptr<CameraThumbnailStore> cameraThumbnails() const override { return thumbnails_; }
    std::string status() const override;

    bool compositionsEnabled() const override { return false; }
    bool canOpenPairing() const override { return static_cast<bool>(pairingOpener_); }
    void openPairing() override {
        if (pairingOpener_) {
            pairingOpener_();
        }
    }
    // The control panel's pairing flag, raised.
    void setPairingOpener(std::function<void()> opener) { pairingOpener_ = std::move(opener); }

    void setCameraProgram(const std::vector<std::string>& identities,
                          const std::optional<std::string>& primary,
                          CameraTransition transition) override;
    void clearActiveCameraState() override;
    void toggleCameraInMix(const std::string& identity) override;
    void togglePauseCamera(const std::string& identity) override;
    void deleteCamera(const std::string& identity) override;
    void updateCameraMetadata(const std::string& identity, const std::string& displayName,
                              const std::vector<std::string>& tags) override;
    void setCameraRole(CameraRoleCoordinator::CameraRole role,
                       const std::string& identity) override;
    void scanUSBCameras() override;
    void scanMacHostCameras() override;
    void unblockCamera(const std::string& identity) override;
    void setStatus(std::string status) override;

private:
    std::function<void()> pairingOpener_;
    std::shared_ptr<RoomReceiver> receiver_;
    DemoSource& demo_;
    std::shared_ptr<CameraThumbnailStore> thumbnails_;
    CameraExposureControls* exposure_ = nullptr;
    Subscription receiverChanges_;
    Subscription programChanges_;
    Subscription storeChanges_;
    Subscription demoChanges_;
};

}  // namespace lumetra
