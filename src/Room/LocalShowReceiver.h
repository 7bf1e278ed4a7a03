#pragma once

#include "Platform/Runtime/MainQueue.h"
#include "Room/ShowReceiver.h"

#include <cstdint>
#include <memory>

namespace lumetra {

class LocalCameraReceiver;

// The show commands', the header's and the chips' view of the local camera receiver. There is
// no room: it is never connected and names no paired slots. Its rate is the frames taken in
// during the last one-second tick of the main queue. Main thread.
class LocalShowReceiver final : public ShowReceiver {
public:
    LocalShowReceiver(std::shared_ptr<LocalCameraReceiver> receiver, MainQueue& mainQueue);

    Mode mode() const override;
    void pause() override;
    void resume() override;
    bool isConnected() const override { return false; }
    double fps() const override { return fps_; }
    std::uint64_t framesReceived() const override;
    std::vector<std::string> orderedCameraIDs(bool includePlayback) const override;
    std::optional<std::string> playbackDisplayName(const std::string& identity) const override;
    std::optional<std::string> slotDisplayName(const std::string&) const override {
        return std::nullopt;
    }
    std::optional<Size> recordingCanvasHint(const std::string& identity) const override;
    std::optional<std::string> activeCameraIdentity() const override;
    bool canReceiveFrames(std::string_view identity) const override;
    void setCameraProgram(std::vector<std::string> identities, std::string primary,
                          CameraTransition transition) override;
    void clearActiveCameraState() override;

private:
    void tick();

    std::shared_ptr<LocalCameraReceiver> receiver_;
    double fps_ = 0;
    std::uint64_t countedAtTick_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    TimerHandle ticker_;
};

}  // namespace lumetra
