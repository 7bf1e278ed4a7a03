#pragma once

#include "Receiver/ShowReceiver.h"

#include <cstdint>
#include <memory>

namespace lumetra {

class RoomReceiver;

// The show commands', the header's and the chips' view of the camera receiver: its mode, room
// connection and one-second receive rate, its cameras, and the paired slots' names from its
// store. Main thread.
class RoomShowReceiver final : public ShowReceiver {
public:
    explicit RoomShowReceiver(std::shared_ptr<RoomReceiver> receiver);

    Mode mode() const override;
    void pause() override;
    void resume() override;
    bool isConnected() const override;
    double fps() const override;
    std::uint64_t framesReceived() const override;
    std::vector<std::string> orderedCameraIDs(bool includePlayback) const override;
    std::optional<std::string> playbackDisplayName(const std::string& identity) const override;
    std::optional<std::string> slotDisplayName(const std::string& identity) const override;
    std::optional<Size> recordingCanvasHint(const std::string& identity) const override;
    std::optional<std::string> activeCameraIdentity() const override;
    bool canReceiveFrames(std::string_view identity) const override;
    void setCameraProgram(std::vector<std::string> identities, std::string primary,
                          CameraTransition transition) override;
    void clearActiveCameraState() override;

private:
    std::shared_ptr<RoomReceiver> receiver_;
};

}  // namespace lumetra
