#pragma once

#include "Effects/AutoSmartSources.h"

#include <memory>

namespace lumetra {

class AudioBeatEngine;
class RoomReceiver;

// The director's view of the camera receiver: no status entries, every listed camera connected
// and fresh, every role fixed, nothing pinned. The receiver switches by cut only, so a
// dissolve or a flash shows as a cut.
class LocalAutoSmartCameras final : public AutoSmartCameras {
public:
    explicit LocalAutoSmartCameras(std::weak_ptr<RoomReceiver> receiver)
        : receiver_(std::move(receiver)) {}

    bool available() const override { return !receiver_.expired(); }
    std::vector<std::string> orderedCameraIDs() const override;
    std::optional<std::string> activeCameraIdentity() const override;
    std::optional<SourceStatus> sourceStatus(std::string_view) const override {
        return std::nullopt;
    }
    bool isConnected(std::string_view identity) const override;
    bool isPaused(std::string_view identity) const override;
    double now() const override { return 0; }
    bool isCameraFresh(std::string_view, double) const override { return true; }
    Role cameraRole(std::string_view) const override { return Role::fixed; }
    std::optional<std::string> pinnedIdentity() const override { return std::nullopt; }
    bool canReceiveFrames(std::string_view identity) const override;
    void setCameraProgram(std::vector<std::string> identities, std::string primary,
                          Transition transition) override;
    void clearActiveCameraState() override;

private:
    std::weak_ptr<RoomReceiver> receiver_;
};

// The director's view of the beat analysis.
class AudioBeatEngineBeats final : public AutoSmartBeats {
public:
    explicit AudioBeatEngineBeats(std::weak_ptr<AudioBeatEngine> engine)
        : engine_(std::move(engine)) {}

    bool available() const override { return !engine_.expired(); }
    bool hasStableGrid() const override;
    long beatCount() const override;
    double bpm() const override;
    double energy() const override;
    double onsetLevel() const override;

private:
    std::weak_ptr<AudioBeatEngine> engine_;
};

}  // namespace lumetra
