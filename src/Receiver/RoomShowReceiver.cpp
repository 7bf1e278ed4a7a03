/*
 * Each call goes to the shared receiver_, and nothing is cached here, so an answer reflects the
 * receiver at that moment. The mode and the camera transition are translated between the two
 * sides' enums, and a slot's name is looked up through the receiver's store; the rest passes
 * straight through.
 */
#include "Receiver/RoomShowReceiver.h"

#include "Receiver/RoomReceiver.h"

namespace lumetra {

// The receiver must not be null, because the methods dereference it unchecked.
RoomShowReceiver::RoomShowReceiver(std::shared_ptr<RoomReceiver> receiver)
    : receiver_(std::move(receiver)) {}

ShowReceiver::Mode RoomShowReceiver::mode() const {
    // Any mode other than paused is reported as running.
    return receiver_->mode() == RoomReceiver::Mode::paused ? Mode::paused : Mode::running;
}

void RoomShowReceiver::pause() {
    receiver_->pause();
}

void RoomShowReceiver::resume() {
    receiver_->resume();
}

bool RoomShowReceiver::isConnected() const {
    return receiver_->isConnected();
}

double RoomShowReceiver::fps() const {
    return receiver_->framesPerSecond();
}

std::uint64_t RoomShowReceiver::framesReceived() const {
    return receiver_->framesReceived();
}

std::vector<std::string> RoomShowReceiver::orderedCameraIDs(bool includePlayback) const {
    return receiver_->orderedCameraIDs(includePlayback);
}

std::optional<std::string> RoomShowReceiver::playbackDisplayName(
    const std::string& identity) const {
    return receiver_->displayName(identity);
}

std::optional<std::string> RoomShowReceiver::slotDisplayName(const std::string& identity) const {
    const auto& store = receiver_->pairedDevices();
    // A missing store and an identity without a slot both give no name.
    const auto* slot = store ? store->slot(identity) : nullptr;
    return slot ? std::optional(slot->displayName) : std::nullopt;
}

std::optional<Size> RoomShowReceiver::recordingCanvasHint(const std::string& identity) const {
    return receiver_->latestFrameSize(identity);
}

std::optional<std::string> RoomShowReceiver::activeCameraIdentity() const {
    return receiver_->activeIdentity();
}

bool RoomShowReceiver::canReceiveFrames(std::string_view identity) const {
    return receiver_->canReceiveFrames(identity);
}

// The cast carries the number over: dissolve arrives as 1, and would become a different transition
// if only one enum were reordered.
void RoomShowReceiver::setCameraProgram(std::vector<std::string> identities, std::string primary,
                                        CameraTransition transition) {
    // The two enums list the same cases in the same order.
    const auto mapped = static_cast<lumetra::CameraTransition>(transition);
    receiver_->setCameraProgram(std::move(identities), std::move(primary), mapped);
}

void RoomShowReceiver::clearActiveCameraState() {
    receiver_->clearActiveCameraState();
}

}  // namespace lumetra
