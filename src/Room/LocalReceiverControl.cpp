/*
 * Answers the control interface by passing each call to the shared LocalCameraReceiver; no camera
 * state is kept here, so an answer reflects the receiver at the moment of the call. The active,
 * program and paused getters hand out references into the receiver, so a caller that wants the old
 * value across a program change has to copy it first. The two mix edits work out a complete new
 * list and its primary, then replace the whole program in one setCameraProgram call.
 */
#include "Room/LocalReceiverControl.h"

#include "Recording/PlaybackTimeline.h"
#include "Room/LocalCameraReceiver.h"

#include <algorithm>

namespace lumetra {

LocalReceiverControl::LocalReceiverControl(std::shared_ptr<LocalCameraReceiver> receiver)
    : receiver_(std::move(receiver)) {}

const std::optional<std::string>& LocalReceiverControl::activeCameraIdentity() const {
    return receiver_->activeIdentity();
}

const std::vector<std::string>& LocalReceiverControl::activeCameraIdentities() const {
    return receiver_->programIdentities();
}

Signal<>& LocalReceiverControl::activeCameraChanges() {
    return receiver_->activeCameraChanges();
}

const ReceiverControlling::IdentitySet& LocalReceiverControl::pausedIdentities() const {
    return receiver_->pausedIdentities();
}

const ReceiverControlling::IdentitySet& LocalReceiverControl::connectedIdentities() const {
    return receiver_->connectedIdentities();
}

std::vector<std::string> LocalReceiverControl::orderedCameraIDs(bool includePlayback) const {
    auto identities = receiver_->orderedCameraIDs();
    // Recordings played back as cameras are offered to no picker, command or director.
    return includePlayback ? identities
                           : PlaybackTimeline::withoutPlaybackIdentities(std::move(identities));
}

std::vector<std::string> LocalReceiverControl::orderedCameraIDsIncludingPaused() const {
    return receiver_->orderedCameraIDsIncludingPaused();
}

bool LocalReceiverControl::canReceiveFrames(std::string_view identity) const {
    return receiver_->canReceiveFrames(identity);
}

std::optional<std::string> LocalReceiverControl::playbackDisplayName(
    std::string_view identity) const {
    return receiver_->displayName(identity);
}

std::optional<ReceiverControlling::CameraHealth> LocalReceiverControl::health(
    std::string_view identity) const {
    // A camera counts as healthy once the receiver has a name for it; neither a pause nor the
    // arrival of frames is looked at.
    if (!receiver_->displayName(identity)) {
        return std::nullopt;
    }
    return CameraHealth::ok;
}

void LocalReceiverControl::setCameraProgram(std::vector<std::string> identities,
                                            std::optional<std::string> primary, CameraTransition) {
    // Local cameras switch by cut: the transitions are the room receiver's.
    receiver_->setCameraProgram(std::move(identities), std::move(primary));
}

void LocalReceiverControl::clearActiveCameraState() {
    receiver_->clearActiveCameraState();
}

void LocalReceiverControl::setCameraMix(std::vector<std::string> identities,
                                        CameraTransition transition) {
    // Filtered before the primary is picked, so a paused camera at the front cannot become it:
    // with A paused, {A, B, C} becomes {B, C} with primary B.
    std::erase_if(identities, [&](const std::string& id) { return !canReceiveFrames(id); });
    // Copied out of the list before the list is moved from below. An empty list gives no primary.
    std::optional<std::string> primary =
        identities.empty() ? std::nullopt : std::optional(identities.front());
    setCameraProgram(std::move(identities), std::move(primary), transition);
}

void LocalReceiverControl::toggleCameraInMix(std::string_view identity) {
    auto program = receiver_->programIdentities();
    // Nothing erased means the camera was not in the mix, so it joins at the end.
    if (std::erase(program, identity) == 0) {
        program.emplace_back(identity);
    }
    auto primary = receiver_->activeIdentity();
    // The active camera stays primary while it is still in the mix. Toggling C in {A, B} with A
    // active gives {A, B, C} and keeps A; toggling A gives {B}, and B takes over.
    if (!primary || std::find(program.begin(), program.end(), *primary) == program.end()) {
        primary = program.empty() ? std::nullopt : std::optional(program.front());
    }
    receiver_->setCameraProgram(std::move(program), std::move(primary));
}

void LocalReceiverControl::togglePauseCamera(std::string_view identity) {
    receiver_->togglePauseCamera(identity);
}

}  // namespace lumetra
