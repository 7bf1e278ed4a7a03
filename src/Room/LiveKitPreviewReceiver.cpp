/*
 * Answers the preview's questions by forwarding them to the shared LiveKitReceiver, and keeps no
 * state besides that pointer. Two methods do more than forward: dismissDeparture changes the
 * tracker and then refreshes the chips, and slotCandidates supplies the scratch storage the
 * receiver fills.
 */
#include "Room/LiveKitPreviewReceiver.h"

#include "Room/LiveKitReceiver.h"

namespace lumetra {

// The receiver must not be null, since the methods use it unchecked.
LiveKitPreviewReceiver::LiveKitPreviewReceiver(std::shared_ptr<LiveKitReceiver> receiver)
    : receiver_(std::move(receiver)) {}

const PreviewReceiver::IdentitySet& LiveKitPreviewReceiver::connectedIdentities() const {
    // A reference to the receiver's own set, so its contents change as cameras come and go.
    return receiver_->connectedIdentities();
}

bool LiveKitPreviewReceiver::hasProgramSignal() const {
    return receiver_->hasProgramSignal();
}

std::optional<std::string> LiveKitPreviewReceiver::activeCameraDisplayName() const {
    return receiver_->activeCameraDisplayName();
}

std::vector<CameraDepartureTracker::Departure> LiveKitPreviewReceiver::cameraDepartureChips()
    const {
    return receiver_->departureChips();
}

int LiveKitPreviewReceiver::webGuestsMustRescan() const {
    return receiver_->webGuestsMustRescan;
}

bool LiveKitPreviewReceiver::pinnedInterfaceMissing() const {
    return receiver_->pinnedInterfaceMissing;
}

PairingReachability LiveKitPreviewReceiver::pairingReachability() const {
    return receiver_->pairingReachability;
}

bool LiveKitPreviewReceiver::isPaused() const {
    return receiver_->mode() == LiveKitReceiver::Mode::paused;
}

void LiveKitPreviewReceiver::dismissWebGuestRescan() {
    receiver_->clearWebGuestRescan();
}

void LiveKitPreviewReceiver::dismissDeparture(const std::string& identity) {
    receiver_->departureTracker().clearDeparture(identity);
    // The preview reads the receiver's published chip list, not the tracker, so the refresh has to
    // follow the clearing.
    receiver_->refreshDepartureChips();
}

std::string LiveKitPreviewReceiver::previewPlaceholder(bool qrVisible) const {
    return receiver_->previewPlaceholder(qrVisible);
}

std::vector<std::string> LiveKitPreviewReceiver::slotCandidates(const CompositionSlot& slot) const {
    LiveKitReceiver::CompositionRenderScratch scratch;
    receiver_->slotCandidates(slot, scratch);
    // Moved out because returning a member of a local object would otherwise copy the vector.
    return std::move(scratch.candidates);
}

}  // namespace lumetra
