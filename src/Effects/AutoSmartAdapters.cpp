/*
 * Passes the director's questions and switches on to the receiver and the beat engine, which it
 * holds only weakly. Each call locks its weak pointer for the length of that call, so the object
 * can't go away halfway, and the adapters never prolong its life beyond that. Once the object is
 * gone, queries answer with an empty, false or zero value and commands do nothing.
 */
#include "Effects/AutoSmartAdapters.h"

#include "Audio/AudioBeatEngine.h"
#include "Receiver/RoomReceiver.h"
#include "Recording/PlaybackTimeline.h"

namespace lumetra {

// Recordings played back as cameras are never picked.
std::vector<std::string> LocalAutoSmartCameras::orderedCameraIDs() const {
    auto receiver = receiver_.lock();
    return receiver ? PlaybackTimeline::withoutPlaybackIdentities(
                          receiver->orderedCameraIDsIncludingPaused())
                    : std::vector<std::string>{};
}

std::optional<std::string> LocalAutoSmartCameras::activeCameraIdentity() const {
    // nullopt has two sources here: a receiver that is gone and one that reports no active camera.
    // available() tells them apart.
    auto receiver = receiver_.lock();
    return receiver ? receiver->activeCameraIdentity() : std::nullopt;
}

bool LocalAutoSmartCameras::isConnected(std::string_view identity) const {
    auto receiver = receiver_.lock();
    return receiver && receiver->connectedIdentities().contains(identity);
}

// With the receiver gone a camera is neither paused nor connected, so false here doesn't mean that
// it is running.
bool LocalAutoSmartCameras::isPaused(std::string_view identity) const {
    auto receiver = receiver_.lock();
    return receiver && receiver->pausedIdentities().contains(identity);
}

bool LocalAutoSmartCameras::canReceiveFrames(std::string_view identity) const {
    auto receiver = receiver_.lock();
    return receiver && receiver->canReceiveFrames(identity);
}

// The transition is left unnamed because it is dropped: the receiver is given only the cameras and
// the primary one.
void LocalAutoSmartCameras::setCameraProgram(std::vector<std::string> identities,
                                             std::string primary, Transition) {
    if (auto receiver = receiver_.lock()) {
        receiver->setCameraProgram(std::move(identities), std::move(primary));
    }
}

void LocalAutoSmartCameras::clearActiveCameraState() {
    if (auto receiver = receiver_.lock()) {
        receiver->clearActiveCameraState();
    }
}

bool AudioBeatEngineBeats::hasStableGrid() const {
    auto engine = engine_.lock();
    return engine && engine->hasStableGrid();
}

// Zero is also a possible count from a live engine, so a caller that must know the difference asks
// available().
long AudioBeatEngineBeats::beatCount() const {
    auto engine = engine_.lock();
    return engine ? engine->beatCount() : 0;
}

double AudioBeatEngineBeats::bpm() const {
    auto engine = engine_.lock();
    return engine ? engine->bpm() : 0;
}

double AudioBeatEngineBeats::energy() const {
    auto engine = engine_.lock();
    return engine ? engine->energy() : 0;
}

double AudioBeatEngineBeats::onsetLevel() const {
    auto engine = engine_.lock();
    return engine ? engine->onsetLevel() : 0;
}

}  // namespace lumetra
