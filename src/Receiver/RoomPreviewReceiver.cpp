/*
 * Answers the preview's reads and dismissals from the shared room receiver and keeps no state of
 * its own, so an answer is as current as the receiver's. Dismissing a departure also rebuilds the
 * published chips, and slot candidates are worked out in a scratch made for that one call.
 */
#include "Receiver/RoomPreviewReceiver.h"

#include "Receiver/RoomReceiver.h"

namespace lumetra {

RoomPreviewReceiver::RoomPreviewReceiver(std::shared_ptr<RoomReceiver> receiver)
    : receiver_(std::move(receiver)) {}

// Hands out the receiver's own set, not a copy; its contents change with the next
// setConnectedIdentities, so copy it to compare before and after.
const PreviewReceiver::IdentitySet& RoomPreviewReceiver::connectedIdentities() const {
    return receiver_->connectedIdentities();
}

bool RoomPreviewReceiver::hasProgramSignal() const {
    return receiver_->hasProgramSignal();
}

std::optional<std::string> RoomPreviewReceiver::activeCameraDisplayName() const {
    return receiver_->activeCameraDisplayName();
}

std::vector<CameraDepartureTracker::Departure> RoomPreviewReceiver::cameraDepartureChips() const {
    return receiver_->departureChips();
}

int RoomPreviewReceiver::webGuestsMustRescan() const {
    return receiver_->webGuests().mustRescan();
}

bool RoomPreviewReceiver::pinnedInterfaceMissing() const {
    return receiver_->network().pinnedInterfaceMissing;
}

PairingReachability RoomPreviewReceiver::pairingReachability() const {
    return receiver_->pairingReachability;
}

bool RoomPreviewReceiver::isPaused() const {
    return receiver_->mode() == RoomReceiver::Mode::paused;
}

void RoomPreviewReceiver::dismissWebGuestRescan() {
    receiver_->clearWebGuestRescan();
}

void RoomPreviewReceiver::dismissDeparture(const std::string& identity) {
    // Clearing touches only the tracker. The chips shown are a stored list, so without the refresh
    // the dismissed one would stay until something else rebuilt it.
    receiver_->departureTracker().clearDeparture(identity);
    receiver_->refreshDepartureChips();
}

std::string RoomPreviewReceiver::previewPlaceholder(bool qrVisible) const {
    return receiver_->previewPlaceholder(qrVisible);
}

std::vector<std::string> RoomPreviewReceiver::slotCandidates(const CompositionSlot& slot) const {
    RoomReceiver::CompositionRenderScratch scratch;
    receiver_->slotCandidates(slot, scratch);
    // A member of a local is not moved implicitly on return, so the explicit move spares copying
    // the list.
    return std::move(scratch.candidates);
}

}  // namespace lumetra
