/*
 * Keeps the web camera server, the pairing link and browser guests in step with the machine's
 * network address, and writes a developer snapshot of that state. A network change refreshes the
 * pairing link first; only a moved address goes on to replace the server and its TLS pins.
 */
#include "Receiver/RoomReceiver.h"

#include "Diagnostics/DevPairingDump.h"
#include "Diagnostics/EventLog.h"
#include "WebCamera/WebCameraServer.h"

namespace lumetra {

void RoomReceiver::useSystemNetwork() {
    network_.useSystemNetwork();
    reachabilityClock = systemWallClock();
    // The closure holds the main queue and not the receiver, so storing it in the receiver makes
    // no ownership cycle.
    reachabilityScheduler = [queue = mainQueue_](double seconds, std::function<void()> action) {
        queue->postAfter(seconds, std::move(action));
    };
}

// --- Changes ---

void RoomReceiver::handleNetworkChange() {
    const auto change = network_.update(frontPort());
    if (!change) {
        return;
    }
    refreshPairingQR(false, false);
    if (!change->addressMoved) {
        return;
    }
    if (change->previousAddress) {
        webGuests_.addressMoved(*change->previousAddress, lanIP());
    }
    if (webCameraTLS_.rerunIfRunning()) {
        return;
    }
    // The server must be gone before the prepare call below, which merely starts an existing
    // server and prepares TLS again only when there is none.
    if (webCameraServer) {
        webCameraServer->stop();
        webCameraServer.reset();
    }
    webCameraTLS_.forgetPins();
    refreshPairingQR(false, false);
    prepareWebCameraServerIfNeeded();
}

// --- Browser guests ---

void RoomReceiver::noteWebGuestPresence(const std::string& identity, bool connected) {
    // Only arrivals are checked against the store. A departure passes unchecked, so presence can
    // still be cleared for an identity the store does not know as a web guest.
    if (connected && (!store || !store->isWebIdentity(identity))) {
        return;
    }
    webGuests_.notePresence(identity, connected);
}

// --- The developer dump ---

void RoomReceiver::writeDevPairingDump() {
    if (!devPairingDump) {
        return;
    }
    const bool tls = webCameraServer && !webCameraTLS_.allowsPlainHTTP();
    DevPairingDump::Snapshot snapshot;
    snapshot.webURL = std::string(tls ? "https" : "http") + "://" + lanIP() + ":" +
                      std::to_string(webCameraPort()) + "/";
    if (!pairingQR_.joinSecret().empty()) {
        snapshot.webURL += "#j=<redacted>";
    }
    if (const auto& url = pairingQR_.url()) {
        // The code is the "c" query item's value.
        std::string link = *url;
        if (const auto start = link.find("&c="); start != std::string::npos) {
            const auto end = link.find('&', start + 3);
            // The 3 skips the characters of "&c=". In "x&c=AB12&d=1" start is 1 and end is 8, so 8
            // - 1 - 3 = 4 characters are replaced; without a later "&" the rest of the link goes.
            link.replace(start + 3, end == std::string::npos ? end : end - start - 3, "<redacted>");
        }
        snapshot.nativeURL = std::move(link);
    }
    snapshot.webJoinSecret = pairingQR_.joinSecret().empty() ? "" : "<redacted>";
    snapshot.lanIP = lanIP();
    snapshot.listenerReady = webCameraListenerState() == "ready";
    snapshot.updatedAt = wallClock();
    devPairingDump->write(std::move(snapshot));
}

}  // namespace lumetra
