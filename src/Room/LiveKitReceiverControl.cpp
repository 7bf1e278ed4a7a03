/*
 * Exposes a shared LiveKitReceiver through the types of ReceiverControlling. The receiver holds
 * the program, pause and connection state, and calls are forwarded to it, so no second copy is
 * kept here that could go stale. Only two things are worked out in this class's code: the
 * transition is translated into the receiver's own enum, and a camera's health is derived from
 * several of the receiver's records.
 */
#include "Room/LiveKitReceiverControl.h"

#include "Room/LiveKitReceiver.h"

namespace lumetra {

namespace {

// Maps case by case, so the result does not depend on both enums numbering their cases alike.
CameraTransition receiverTransition(ReceiverControlling::CameraTransition transition) {
    switch (transition) {
        case ReceiverControlling::CameraTransition::cut:
            return CameraTransition::cut;
        case ReceiverControlling::CameraTransition::dissolve:
            return CameraTransition::dissolve;
        case ReceiverControlling::CameraTransition::flash:
            return CameraTransition::flash;
    }
    // Reached only by a value outside the three cases, which then counts as a cut.
    return CameraTransition::cut;
}

}  // namespace

// Shares ownership, so the receiver lives at least as long as this object. The pointer must not be
// null, since the methods dereference it without a test.
LiveKitReceiverControl::LiveKitReceiverControl(std::shared_ptr<LiveKitReceiver> receiver)
    : receiver_(std::move(receiver)) {}

// Returned by reference, so copy the value if it has to outlast the next program change.
const std::optional<std::string>& LiveKitReceiverControl::activeCameraIdentity() const {
    return receiver_->activeIdentity();
}

const std::vector<std::string>& LiveKitReceiverControl::activeCameraIdentities() const {
    return receiver_->activeCameraIdentities();
}

Signal<>& LiveKitReceiverControl::activeCameraChanges() {
    return receiver_->activeCameraChanges();
}

const ReceiverControlling::IdentitySet& LiveKitReceiverControl::pausedIdentities() const {
    return receiver_->pausedIdentities();
}

const ReceiverControlling::IdentitySet& LiveKitReceiverControl::connectedIdentities() const {
    return receiver_->connectedIdentities();
}

std::vector<std::string> LiveKitReceiverControl::orderedCameraIDs(bool includePlayback) const {
    return receiver_->orderedCameraIDs(includePlayback);
}

std::vector<std::string> LiveKitReceiverControl::orderedCameraIDsIncludingPaused() const {
    return receiver_->orderedCameraIDsIncludingPaused();
}

bool LiveKitReceiverControl::canReceiveFrames(std::string_view identity) const {
    return receiver_->canReceiveFrames(identity);
}

std::optional<std::string> LiveKitReceiverControl::playbackDisplayName(
    std::string_view identity) const {
    return receiver_->displayName(identity);
}

// The weak set is asked first, so a camera in it is weak even if it has no display name. Otherwise
// a camera with neither a display name nor a health policy gives no value, and one with either is
// ok.
std::optional<ReceiverControlling::CameraHealth> LiveKitReceiverControl::health(
    std::string_view identity) const {
    const std::string key(identity);
    if (receiver_->weakCameras().contains(key)) {
        return CameraHealth::weak;
    }
    if (!receiver_->displayName(identity) && !receiver_->healthPolicies.contains(key)) {
        return std::nullopt;
    }
    return CameraHealth::ok;
}

void LiveKitReceiverControl::setCameraProgram(std::vector<std::string> identities,
                                              std::optional<std::string> primary,
                                              CameraTransition transition) {
    receiver_->setCameraProgram(std::move(identities), std::move(primary),
                                receiverTransition(transition));
}

void LiveKitReceiverControl::clearActiveCameraState() {
    receiver_->clearActiveCameraState();
}

void LiveKitReceiverControl::setCameraMix(std::vector<std::string> identities,
                                          CameraTransition transition) {
    receiver_->setCameraMix(std::move(identities), receiverTransition(transition));
}

void LiveKitReceiverControl::toggleCameraInMix(std::string_view identity) {
    receiver_->toggleCameraInMix(identity);
}

void LiveKitReceiverControl::togglePauseCamera(std::string_view identity) {
    receiver_->togglePauseCamera(identity);
}

bool LiveKitReceiverControl::discoverUSBCamerasIfAuthorized() {
    return receiver_->discoverUSBCamerasIfAuthorized();
}

}  // namespace lumetra
