/*
 * Passes the director's questions and commands on to a room receiver and a beat engine, both held
 * weakly. Each method locks its weak pointer once, and the shared pointer it gets keeps the object
 * alive until the method returns. When the object is gone, reads fall back to a neutral answer
 * (empty list, no value, false, zero, fixed role) and commands do nothing. No result is kept
 * between calls, so two calls in a row can disagree if the object goes away in between.
 */
#include "UI/AutoSmart/AutoSmartAdapters.h"

#include "Audio/AudioBeatEngine.h"
#include "Receiver/RoomReceiver.h"
#include "Recording/PlaybackTimeline.h"
#include "USBCameras/USBCameraSource.h"

namespace lumetra {

namespace {

// Cut shares the return after the switch, so a value outside the enumerators also ends as a cut.
// With no default label, the compiler can point out an enumerator added later and not handled
// here.
CameraTransition receiverTransition(AutoSmartCameras::Transition transition) {
    switch (transition) {
        case AutoSmartCameras::Transition::dissolve:
            return CameraTransition::dissolve;
        case AutoSmartCameras::Transition::flash:
            return CameraTransition::flash;
        case AutoSmartCameras::Transition::cut:
            break;
    }
    return CameraTransition::cut;
}

}  // namespace

// Recordings played back as cameras are never picked.
std::vector<std::string> RoomAutoSmartCameras::orderedCameraIDs() const {
    // The list still holds paused cameras, so a caller that wants running ones has to ask isPaused
    // for each identity.
    auto receiver = receiver_.lock();
    return receiver ? PlaybackTimeline::withoutPlaybackIdentities(
                          receiver->orderedCameraIDsIncludingPaused())
                    : std::vector<std::string>{};
}

std::optional<std::string> RoomAutoSmartCameras::activeCameraIdentity() const {
    auto receiver = receiver_.lock();
    // A missing receiver and a receiver without an active camera both read as no value;
    // available() tells them apart.
    return receiver ? receiver->activeCameraIdentity() : std::nullopt;
}

bool RoomAutoSmartCameras::isConnected(std::string_view identity) const {
    auto receiver = receiver_.lock();
    return receiver && receiver->connectedIdentities().contains(identity);
}

bool RoomAutoSmartCameras::isPaused(std::string_view identity) const {
    auto receiver = receiver_.lock();
    return receiver && receiver->pausedIdentities().contains(identity);
}

bool RoomAutoSmartCameras::canReceiveFrames(std::string_view identity) const {
    auto receiver = receiver_.lock();
    return receiver && receiver->canReceiveFrames(identity);
}

void RoomAutoSmartCameras::setCameraProgram(std::vector<std::string> identities,
                                            std::string primary, Transition transition) {
    if (auto receiver = receiver_.lock()) {
        receiver->setCameraProgram(std::move(identities), std::move(primary),
                                   receiverTransition(transition));
    }
}

std::optional<SourceStatus> RoomAutoSmartCameras::sourceStatus(std::string_view identity) const {
    auto receiver = receiver_.lock();
    if (!receiver) {
        return std::nullopt;
    }
    // One owned copy of the identity serves both lookups below.
    const std::string key(identity);
    // Local sources come first: an identity found in both maps reports what its local source says
    // now, and the entry in sourceStatusByIdentity is not consulted.
    if (const auto local = receiver->localVideoSources.find(key);
        local != receiver->localVideoSources.end()) {
        return local->second->status();
    }
    const auto entry = receiver->sourceStatusByIdentity.find(key);
    return entry == receiver->sourceStatusByIdentity.end() ? std::nullopt
                                                           : std::optional(entry->second);
}

double RoomAutoSmartCameras::now() const {
    auto receiver = receiver_.lock();
    // The receiver's clock is a callable that may be unset, hence the second test before calling
    // it. Time 0 then stands for no clock as well as for no receiver.
    return receiver && receiver->now ? receiver->now() : 0;
}

bool RoomAutoSmartCameras::isCameraFresh(std::string_view identity, double at) const {
    auto receiver = receiver_.lock();
    return receiver && receiver->isCameraFresh(std::string(identity), at);
}

AutoSmartCameras::Role RoomAutoSmartCameras::cameraRole(std::string_view identity) const {
    auto receiver = receiver_.lock();
    // The comparison binds tighter than &&, and && tighter than the conditional, so a missing
    // receiver and a role other than dynamic both come out as fixed.
    return receiver && receiver->cameraRole(std::string(identity)) ==
                           CameraRoleCoordinator::CameraRole::dynamic
               ? Role::dynamic
               : Role::fixed;
}

std::optional<std::string> RoomAutoSmartCameras::pinnedIdentity() const {
    auto receiver = receiver_.lock();
    return receiver ? receiver->cameraRoleCoordinator.pinnedIdentity : std::nullopt;
}

void RoomAutoSmartCameras::clearActiveCameraState() {
    if (auto receiver = receiver_.lock()) {
        receiver->clearActiveCameraState();
    }
}

// Without an engine there is no stable grid, so a caller that tests this first does not take the
// zero tempo below for a real one.
bool AudioBeatEngineBeats::hasStableGrid() const {
    auto engine = engine_.lock();
    return engine && engine->hasStableGrid();
}

// A missing engine and one that has counted no beat both give 0.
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
