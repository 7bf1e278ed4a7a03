/*
 * Declares the two adapters through which the director reaches the camera receiver and the beat
 * engine by way of abstract interfaces. Both keep a weak pointer, so they neither prolong the life
 * of their object nor dangle once it is destroyed. The one-line available() checks are answered
 * here; the other methods lock the pointer for the length of a call.
 */
#pragma once

#include "LiveStack/AutoSmartSources.h"

#include <memory>

namespace lumetra {

// Forward declarations are enough here because std::weak_ptr accepts an incomplete type; the
// source file that calls into these classes needs their full definitions.
class AudioBeatEngine;
class RoomReceiver;

// The director's view of the running camera receiver: its status entries, freshness on its
// clock, roles and pin, and its dissolves and flashes.
class RoomAutoSmartCameras final : public AutoSmartCameras {
public:
    explicit RoomAutoSmartCameras(std::weak_ptr<RoomReceiver> receiver)
        : receiver_(std::move(receiver)) {}

    // True for the moment of the call only. The other methods lock again for themselves and have
    // their own fallback, so a stale answer does no harm.
    bool available() const override { return !receiver_.expired(); }
    std::vector<std::string> orderedCameraIDs() const override;
    std::optional<std::string> activeCameraIdentity() const override;
    std::optional<SourceStatus> sourceStatus(std::string_view identity) const override;
    bool isConnected(std::string_view identity) const override;
    bool isPaused(std::string_view identity) const override;
    double now() const override;
    bool isCameraFresh(std::string_view identity, double at) const override;
    Role cameraRole(std::string_view identity) const override;
    std::optional<std::string> pinnedIdentity() const override;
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
