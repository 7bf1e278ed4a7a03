#pragma once

#include "CameraBookkeeping/CameraBatteryInfo.h"
#include "CameraBookkeeping/CameraRoleCoordinator.h"
#include "CameraBookkeeping/CameraStreamHealth.h"
#include "CameraBookkeeping/SourceStatus.h"
#include "Pairing/PairedDevicesStore.h"
#include "Platform/Runtime/Signal.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumetra {

class CameraThumbnailStore;
class CameraExposureControls;

// How the program changes to a camera.
enum class CameraTransition { cut, dissolve, flash };

// What the cameras card reads and calls of the camera receiver. Observable through
// objectWillChange, emitted after any of the reads below changed. Main thread.
class CameraPanelSource : public ObservableObject {
public:
    using Slot = PairedDevicesStore::Slot;

    // --- Paired slots, in the store's slot order ---
    virtual std::vector<Slot> slots() const = 0;
    virtual std::optional<Slot> slot(const std::string& identity) const = 0;
    virtual std::set<std::string> blockedIdentities() const = 0;
    virtual std::vector<std::string> allTags() const = 0;

    // --- Camera state ---
    virtual std::set<std::string> connectedIdentities() const = 0;
    virtual std::optional<std::string> activeCameraIdentity() const = 0;
    virtual std::vector<std::string> activeCameraIdentities() const = 0;
    virtual std::set<std::string> pausedIdentities() const = 0;
    virtual bool canReceiveFrames(const std::string& identity) const = 0;
    virtual std::map<std::string, SourceStatus> sourceStatusByIdentity() const = 0;
    virtual std::map<std::string, CameraBatteryInfo> batteryByIdentity() const = 0;
    virtual std::map<std::string, CameraStreamHealth> streamHealthByIdentity() const = 0;
    virtual std::set<std::string> weakCameraIdentities() const = 0;
    virtual CameraRoleCoordinator::CameraRole cameraRole(const std::string& identity) const = 0;
    virtual std::optional<std::string> pinnedIdentity() const = 0;
    virtual std::optional<std::string> sharedHubWarning(const std::string& identity) const = 0;
    // None until USB camera controls exist for this source.
    virtual CameraExposureControls* usbCameraControls() const { return nullptr; }
    // The camera app's version, read under the client registry's lock.
    virtual std::optional<std::string> clientVersion(const std::string& identity) const = 0;
    virtual std::shared_ptr<CameraThumbnailStore> cameraThumbnails() const = 0;
    virtual std::string status() const = 0;

    // --- Compositions ---
    virtual bool compositionsEnabled() const = 0;
    // The active composition's slot ids; empty without one.
    virtual std::vector<std::string> compositionSlotIDs() const { return {}; }
    virtual std::vector<std::string> slotCandidates(const std::string& /*slotID*/) const {
        return {};
    }
    virtual void setSlotSelection(const std::string& /*slotID*/, const std::string& /*identity*/) {}
    virtual void setSelectedSlotID(const std::string& /*slotID*/) {}

    // --- Pairing ---
    virtual bool canOpenPairing() const = 0;
    virtual void openPairing() = 0;

    // --- Calls ---
    virtual void setCameraProgram(const std::vector<std::string>& identities,
                                  const std::optional<std::string>& primary,
                                  CameraTransition transition) = 0;
    virtual void clearActiveCameraState() = 0;
    virtual void toggleCameraInMix(const std::string& identity) = 0;
    virtual void togglePauseCamera(const std::string& identity) = 0;
    virtual void deleteCamera(const std::string& identity) = 0;
    virtual void updateCameraMetadata(const std::string& identity, const std::string& displayName,
                                      const std::vector<std::string>& tags) = 0;
    // Sets the role, then broadcasts the stage state.
    virtual void setCameraRole(CameraRoleCoordinator::CameraRole role,
                               const std::string& identity) = 0;
    virtual void scanUSBCameras() = 0;
    virtual void scanMacHostCameras() = 0;
    virtual void unblockCamera(const std::string& identity) = 0;
    virtual void setStatus(std::string status) = 0;
};

}  // namespace lumetra
