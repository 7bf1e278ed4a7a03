/*
 * Presents a shared LiveKitReceiver as a ShowReceiver. The receiver holds the state and most calls
 * pass straight through; a few convert the mode, the transition or a paired device's slot into
 * what this interface returns or accepts.
 */
#include "Room/LiveKitShowReceiver.h"

#include "Room/LiveKitReceiver.h"

namespace lumetra {

// The receiver must not be null, as later calls use it unchecked.
LiveKitShowReceiver::LiveKitShowReceiver(std::shared_ptr<LiveKitReceiver> receiver)
    : receiver_(std::move(receiver)) {}

ShowReceiver::Mode LiveKitShowReceiver::mode() const {
    // A receiver mode other than paused is reported as running.
    return receiver_->mode() == LiveKitReceiver::Mode::paused ? Mode::paused : Mode::running;
}

void LiveKitShowReceiver::pause() {
    receiver_->pause();
}

void LiveKitShowReceiver::resume() {
    receiver_->resume();
}

bool LiveKitShowReceiver::isConnected() const {
    return receiver_->isConnected();
}

double LiveKitShowReceiver::fps() const {
    return receiver_->framesPerSecond();
}

std::uint64_t LiveKitShowReceiver::framesReceived() const {
    return receiver_->framesReceived();
}

std::vector<std::string> LiveKitShowReceiver::orderedCameraIDs(bool includePlayback) const {
    return receiver_->orderedCameraIDs(includePlayback);
}

std::optional<std::string> LiveKitShowReceiver::playbackDisplayName(
    const std::string& identity) const {
    return receiver_->displayName(identity);
}

std::optional<std::string> LiveKitShowReceiver::slotDisplayName(const std::string& identity) const {
    const auto& store = receiver_->pairedDevices();
    // Either the store or the slot may be absent, and both cases end in no name.
    const auto* slot = store ? store->slot(identity) : nullptr;
    return slot ? std::optional(slot->displayName) : std::nullopt;
}

std::optional<Size> LiveKitShowReceiver::recordingCanvasHint(const std::string& identity) const {
    // There is no hint while the camera has no stored picture; after that it follows the size of
    // the latest one.
    return receiver_->latestFrameSize(identity);
}

std::optional<std::string> LiveKitShowReceiver::activeCameraIdentity() const {
    return receiver_->activeIdentity();
}

bool LiveKitShowReceiver::canReceiveFrames(std::string_view identity) const {
    return receiver_->canReceiveFrames(identity);
}

// The cast carries only the number, so a case added to one enum needs the same position in the
// other. The primary is a plain string here, so the receiver is always given one and adds it to
// the list if it is absent.
void LiveKitShowReceiver::setCameraProgram(std::vector<std::string> identities, std::string primary,
                                           CameraTransition transition) {
    // The two enums list the same cases in the same order.
    const auto mapped = static_cast<lumetra::CameraTransition>(transition);
    receiver_->setCameraProgram(std::move(identities), std::move(primary), mapped);
}

void LiveKitShowReceiver::clearActiveCameraState() {
    receiver_->clearActiveCameraState();
}

}  // namespace lumetra
