/*
 * Adapts the room receiver to the interface the pairing views read. State flows out as a
 * PairingFacts copy, while the actions and the change notifications go straight to the receiver.
 * The receiver must not be null, because the methods dereference it without a check.
 */
#include "UI/Pairing/LiveKitPairingSource.h"

#include "Room/LiveKitReceiver.h"
#include "WebCamera/WebCameraServer.h"

namespace lumetra {

LiveKitPairingSource::LiveKitPairingSource(std::shared_ptr<LiveKitReceiver> receiver)
    : receiver_(std::move(receiver)) {}

PairingFacts LiveKitPairingSource::facts() const {
    const LiveKitReceiver& receiver = *receiver_;
    PairingFacts facts;
    facts.hasNetwork = receiver.hasNetwork();
    facts.lanIP = receiver.lanIP();
    facts.roomName = receiver.roomName;
    facts.pendingSlotIdentity = receiver.pendingSlotIdentity();
    facts.reachability = receiver.pairingReachability;
    facts.webJoinSecret = receiver.webJoinSecret;
    facts.networkChangedHint = receiver.networkChangedHint;
    facts.tlsFailure = receiver.webCameraTLSFailure;
    facts.certificateFingerprint = receiver.webCameraCertificateFingerprint;
    facts.allowsPlainHTTP = receiver.webCameraAllowsPlainHTTPFlag;
    facts.port = receiver.webCameraPort();
    // Without a server these fields keep their PairingFacts defaults, so hasServer, isRunning and
    // listenerReady all read false. Code that uses the facts can then test them without touching
    // the server.
    if (const auto& server = receiver.webCameraServer) {
        facts.hasServer = true;
        facts.serverHasIdentity = server->hasTLSIdentity();
        facts.isRunning = server->isRunning();
        facts.listenerReady = server->isListenerReady();
        facts.startFailureReason = server->failureReason();
    }
    return facts;
}

const Bitmap* LiveKitPairingSource::pairingQR() const {
    // The pointer refers to the image held by the receiver, not to a copy, so it must not be kept
    // across a change of that image.
    return receiver_->pairingQR ? &*receiver_->pairingQR : nullptr;
}

void LiveKitPairingSource::noteQRVisible(bool visible) {
    receiver_->noteQRVisible(visible);
}

void LiveKitPairingSource::retryWebCamera() {
    receiver_->prepareWebCameraServerIfNeeded();
}

void LiveKitPairingSource::acknowledgeNetworkChange() {
    receiver_->dismissNetworkChangedHint();
}

ObservableObject& LiveKitPairingSource::changes() {
    // The receiver itself is the observable, so the reference lives only as long as the receiver
    // does.
    return *receiver_;
}

}  // namespace lumetra
