#pragma once

#include "CameraBookkeeping/CameraCaptureOption.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumetra {

class RoomReceiver;
class PairedDevicesStore;

// What the settings sheet and the onboarding ask of the application's receiver: the active
// camera's capture sizes, the chosen size, a new network preference, and who is connected.
// Main thread.
class ReceiverSettings {
public:
    virtual ~ReceiverSettings() = default;

    virtual std::vector<CameraCaptureOption> availableCaptureOptions() const = 0;
    virtual std::optional<CameraCaptureOption> selectedCapture() const = 0;
    // Applies only a real change.
    virtual void setSelectedCapture(std::optional<CameraCaptureOption> option) = 0;
    // The LAN interface preference changed: pick the address again and re-advertise it.
    virtual void handleNetworkChange() = 0;

    virtual std::set<std::string, std::less<>> connectedIdentities() const = 0;
    // The paired phone's display name of an identity.
    virtual std::optional<std::string> pairedName(const std::string& identity) const = 0;
    virtual std::optional<std::string> lanIP() const = 0;

    // The local receiver: no listed sizes and nothing advertised to phones.
    static std::unique_ptr<ReceiverSettings> local(std::shared_ptr<RoomReceiver> receiver,
                                                   std::shared_ptr<PairedDevicesStore> paired);
};

}  // namespace lumetra
