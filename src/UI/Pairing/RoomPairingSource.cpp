/*
 * Presents a RoomReceiver as a PairingSource: facts() gathers the receiver's state into one value,
 * and the operator's actions are passed on to it. No facts are kept here, so a view listens to
 * changes(), which is the receiver itself, and then reads facts() again.
 */
#include "UI/Pairing/RoomPairingSource.h"

#include "Receiver/RoomReceiver.h"
#include "WebCamera/WebCameraServer.h"

namespace lumetra {

RoomPairingSource::RoomPairingSource(std::shared_ptr<RoomReceiver> receiver)
    : receiver_(std::move(receiver)) {}

PairingFacts RoomPairingSource::facts() const {
    const RoomReceiver& receiver = *receiver_;
    PairingFacts facts;
    facts.hasNetwork = receiver.hasNetwork();
    facts.lanIP = receiver.lanIP();
    facts.roomName = receiver.roomName;
    facts.pendingSlotIdentity = receiver.pendingSlotIdentity();
    facts.reachability = receiver.pairingReachability;
    facts.webJoinSecret = receiver.pairingQR().joinSecret();
    facts.networkChangedHint = receiver.network().changedHint;
    facts.tlsFailure = receiver.webCameraTLS().failure();
    facts.certificateFingerprint = receiver.webCameraTLS().fingerprint;
    facts.allowsPlainHTTP = receiver.webCameraTLS().allowsPlainHTTP();
    facts.port = receiver.webCameraPort();
    // Without a server the five fields set here keep the defaults of PairingFacts; the TLS state
    // and the port above are read either way.
    if (const auto& server = receiver.webCameraServer) {
        facts.hasServer = true;
        facts.serverHasIdentity = server->hasTLSIdentity();
        facts.isRunning = server->isRunning();
        facts.listenerReady = server->isListenerReady();
        facts.startFailureReason = server->failureReason();
    }
    return facts;
}

// The caller does not own the bitmap and should use it at once, as PairingQRCard::refresh() does
// by copying it into a QImage.
const Bitmap* RoomPairingSource::pairingQR() const {
    const auto& image = receiver_->pairingQR().image();
    return image ? &*image : nullptr;
}

void RoomPairingSource::noteQRVisible(bool visible) {
    receiver_->noteQRVisible(visible);
}

void RoomPairingSource::retryWebCamera() {
    receiver_->prepareWebCameraServerIfNeeded();
}

void RoomPairingSource::acknowledgeNetworkChange() {
    receiver_->dismissNetworkChangedHint();
}

ObservableObject& RoomPairingSource::changes() {
    return *receiver_;
}

}  // namespace lumetra
