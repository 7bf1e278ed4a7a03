/*
 * Adapts the receiver to the hub's control interface by forwarding calls and translating the
 * transition type. It keeps no camera state of its own, so queries reflect the receiver at the
 * time of the call. Health and the paired device name are worked out here from several receiver
 * lookups.
 */
#include "Receiver/RoomReceiverControl.h"

#include "Pairing/PairedDevicesStore.h"
#include "Receiver/RoomReceiver.h"

namespace lumetra {

namespace {

CameraTransition receiverTransition(ReceiverControlling::CameraTransition transition) {
    switch (transition) {
        case ReceiverControlling::CameraTransition::cut:
            return CameraTransition::cut;
        case ReceiverControlling::CameraTransition::dissolve:
            return CameraTransition::dissolve;
        case ReceiverControlling::CameraTransition::flash:
            return CameraTransition::flash;
    }
    // Reached for a value outside the cases above, which falls back to a cut. Leaving out a
    // default label lets compilers warn when an enumerator is added without a case.
    return CameraTransition::cut;
}

}  // namespace

// Shared ownership keeps the receiver alive as long as this object. The pointer must not be null,
// since the methods dereference it without a check.
RoomReceiverControl::RoomReceiverControl(std::shared_ptr<RoomReceiver> receiver)
    : receiver_(std::move(receiver)) {}

const std::optional<std::string>& RoomReceiverControl::activeCameraIdentity() const {
    return receiver_->activeIdentity();
}

const std::vector<std::string>& RoomReceiverControl::activeCameraIdentities() const {
    return receiver_->activeCameraIdentities();
}

Signal<>& RoomReceiverControl::activeCameraChanges() {
    return receiver_->activeCameraChanges();
}

const ReceiverControlling::IdentitySet& RoomReceiverControl::pausedIdentities() const {
    return receiver_->pausedIdentities();
}

const ReceiverControlling::IdentitySet& RoomReceiverControl::connectedIdentities() const {
    return receiver_->connectedIdentities();
}

std::vector<std::string> RoomReceiverControl::orderedCameraIDs(bool includePlayback) const {
    return receiver_->orderedCameraIDs(includePlayback);
}

std::vector<std::string> RoomReceiverControl::orderedCameraIDsIncludingPaused() const {
    return receiver_->orderedCameraIDsIncludingPaused();
}

bool RoomReceiverControl::canReceiveFrames(std::string_view identity) const {
    return receiver_->canReceiveFrames(identity);
}

// Local sources are asked before playback registrations; an identity found in neither gives
// nullopt, even if the paired devices store has a name for it.
std::optional<std::string> RoomReceiverControl::playbackDisplayName(
    std::string_view identity) const {
    return receiver_->displayName(identity);
}

std::optional<std::string> RoomReceiverControl::pairedDeviceName(std::string_view identity) const {
    const auto& store = receiver_->pairedDevices();
    // Both a missing store and an unknown slot end as nullopt. The name is copied out, so the
    // result does not depend on the slot staying in place.
    const auto* slot = store ? store->slot(std::string(identity)) : nullptr;
    return slot ? std::optional(slot->displayName) : std::nullopt;
}

// Weakness is tested first, so a weak camera is reported even without a display name or health
// policy. Otherwise one of those two is enough for ok, and an identity with neither gives nullopt.
std::optional<ReceiverControlling::CameraHealth> RoomReceiverControl::health(
    std::string_view identity) const {
    const std::string key(identity);
    if (receiver_->weakCameras().contains(key)) {
        return CameraHealth::weak;
    }
    if (!receiver_->displayName(identity) && !receiver_->health().policies.contains(key)) {
        return std::nullopt;
    }
    return CameraHealth::ok;
}

void RoomReceiverControl::setCameraProgram(std::vector<std::string> identities,
                                           std::optional<std::string> primary,
                                           CameraTransition transition) {
    receiver_->setCameraProgram(std::move(identities), std::move(primary),
                                receiverTransition(transition));
}

void RoomReceiverControl::clearActiveCameraState() {
    receiver_->clearActiveCameraState();
}

// Unlike setCameraProgram, this takes no primary: the receiver filters the list and uses the first
// camera left.
void RoomReceiverControl::setCameraMix(std::vector<std::string> identities,
                                       CameraTransition transition) {
    receiver_->setCameraMix(std::move(identities), receiverTransition(transition));
}

// There is no transition to map: the receiver dissolves to the changed mix, or cuts to a promoted
// camera when the mix becomes empty.
void RoomReceiverControl::toggleCameraInMix(std::string_view identity) {
    receiver_->toggleCameraInMix(identity);
}

void RoomReceiverControl::togglePauseCamera(std::string_view identity) {
    receiver_->togglePauseCamera(identity);
}

bool RoomReceiverControl::discoverUSBCamerasIfAuthorized() {
    return receiver_->discoverUSBCamerasIfAuthorized();
}

}  // namespace lumetra
