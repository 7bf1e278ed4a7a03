#include "Receiver/RoomReceiver.h"

#include "Concurrency/ProcessWorkers.h"
#include "Diagnostics/DevPairingDump.h"
#include "Diagnostics/EventLog.h"
#include "Pairing/SystemNetworkChangeSource.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"
#include "WebCamera/WebCameraServer.h"

#include <unistd.h>

#include <algorithm>

namespace lumetra {

namespace {

constexpr const char* noAddress = "\u2014";

std::vector<std::string> candidateTexts(const std::vector<LANCandidate>& candidates) {
    std::vector<std::string> texts;
    texts.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        texts.push_back(candidate.name + "|" + candidate.addr);
    }
    return texts;
}

std::string localHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

}  // namespace

void RoomReceiver::useSystemNetwork() {
    lanSelectionProvider =
        [](const std::optional<std::string>& sticky) -> std::optional<LANSelection> {
        const auto chosen = NetworkInfo::selectLANInterface(
            NetworkInfo::currentInterfaces(false), NetworkInfo::cachedDefaultRouteInterface(),
            NetworkInfo::preferredInterface(), sticky);
        if (!chosen) {
            return std::nullopt;
        }
        return LANSelection{chosen->name.empty() ? std::nullopt : std::optional(chosen->name),
                            chosen->address};
    };
    preferredInterfaceProvider = [] { return NetworkInfo::preferredInterface(); };
    bonjourHostProvider = [] { return NetworkInfo::bonjourHost(localHostName()); };
    interfaceListProvider = [] { return NetworkInfo::currentInterfaces(true); };
    reachabilityClock = systemWallClock();
    reachabilityScheduler = [queue = mainQueue_](double seconds, std::function<void()> action) {
        queue->postAfter(seconds, std::move(action));
    };
    routeRefresher = [queue = mainQueue_](std::function<void()> done) {
        static SerialQueue& routes = ProcessWorkers::makeQueue("lumetra.network.route");
        routes.async([queue, done = std::move(done)]() mutable {
            (void)NetworkInfo::defaultRouteInterface();  // stores the fresh route in the cache
            queue->post(std::move(done));
        });
    };
}

// --- The identity ---

bool RoomReceiver::applyNetworkIdentity() {
    const std::string oldLANIP = lanIP_;
    const std::string oldHost = bonjourHost_;
    const auto selection =
        lanSelectionProvider ? lanSelectionProvider(advertisedInterfaceName) : std::nullopt;
    if (hasNetwork_ != selection.has_value()) {
        publishChange();
        hasNetwork_ = selection.has_value();
    }
    refreshLANCandidates(hasNetwork_);
    if (selection && selection->interfaceName &&
        selection->interfaceName != advertisedInterfaceName) {
        publishChange();
        advertisedInterfaceName = selection->interfaceName;
    }
    const auto pinned = preferredInterfaceProvider ? preferredInterfaceProvider() : std::nullopt;
    const bool missing = pinned && (!selection || selection->interfaceName != pinned);
    if (missing != pinnedInterfaceMissing) {
        publishChange();
        pinnedInterfaceMissing = missing;
    }
    std::string lanIP = selection ? selection->address : std::string(noAddress);
    std::string host = bonjourHostProvider ? bonjourHostProvider() : bonjourHost_;
    std::string serverURL = "ws://" + host + ":" + std::to_string(frontPort());
    if (lanIP != lanIP_ || host != bonjourHost_ || serverURL != serverURL_) {
        publishChange();
        lanIP_ = std::move(lanIP);
        bonjourHost_ = std::move(host);
        serverURL_ = std::move(serverURL);
    }
    return lanIP_ != oldLANIP || bonjourHost_ != oldHost;
}

void RoomReceiver::refreshLANCandidates(bool hasAddress) {
    const auto interfaces =
        interfaceListProvider ? interfaceListProvider() : std::vector<NetworkInterfaceInfo>{};
    auto candidates = NetworkInfo::lanCandidates(interfaces);
    if (candidateTexts(candidates) != candidateTexts(lanCandidates)) {
        publishChange();
        lanCandidates = std::move(candidates);
    }
    std::optional<NetworkUnavailableReason> reason;
    if (!hasAddress) {
        reason = NetworkInfo::unavailableReason(interfaces)
                     .value_or(NetworkUnavailableReason::noNetwork);
    }
    if (reason != networkUnavailableReason) {
        publishChange();
        networkUnavailableReason = reason;
    }
}

// --- Changes ---

void RoomReceiver::startNetworkWatch() {
    if (networkWatchStarted_) {
        return;
    }
    networkWatchStarted_ = true;
    if (!networkChangeSource) {
        return;
    }
    networkChangeSource->start([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        self->handleNetworkChange();
        // A change the default-route cache only shows after its refresh is handled too.
        if (self->routeRefresher) {
            self->routeRefresher([weak] {
                if (auto self = weak.lock()) {
                    self->handleNetworkChange();
                }
            });
        }
    });
}

void RoomReceiver::handleNetworkChange() {
    const bool hadNetwork = hasNetwork_;
    if (!applyNetworkIdentity()) {
        if (rtcPinMismatch()) {
            requestManagedServerRestart();
        }
        return;
    }
    Log::livekit.notice("Network changed: LAN {}, host {}", lanIP_, bonjourHost_);
    if (!networkChangedHint) {
        publishChange();
        networkChangedHint = true;
    }
    const bool addressChanged =
        hasNetwork_ && (!lastAdvertisedLANIP || *lastAdvertisedLANIP != lanIP_);
    if (hasNetwork_ && !hadNetwork) {
        eventLog_->record("network", addressChanged ? "network back (new address)"
                                                    : "network back (same address)");
    } else if (hadNetwork && !hasNetwork_) {
        eventLog_->record("network", "network outage");
    }
    refreshPairingQR(false, false);
    if (!addressChanged) {
        return;
    }
    if (lastAdvertisedLANIP && !connectedWebGuestIdentities.empty()) {
        webGuestsAwaitingRescan.insert(connectedWebGuestIdentities.begin(),
                                       connectedWebGuestIdentities.end());
        publishChange();
        webGuestsMustRescan = int(webGuestsAwaitingRescan.size());
        eventLog_->record("network", "LAN address changed " + *lastAdvertisedLANIP + "\u2192" +
                                         lanIP_ + "; " + std::to_string(webGuestsMustRescan) +
                                         " web guests must rescan");
    }
    requestManagedServerRestart();
    lastAdvertisedLANIP = lanIP_;
    if (webCameraPreparationRunning) {
        webCameraPreparationNeedsRerun = true;
        return;
    }
    if (webCameraServer) {
        webCameraServer->stop();
        webCameraServer.reset();
    }
    webCameraCertificateFingerprint.reset();
    webCameraSPKI.reset();
    refreshPairingQR(false, false);
    prepareWebCameraServerIfNeeded();
}

bool RoomReceiver::rtcPinMismatch() const {
    if (!renderedRTCInterfaceProvider || !advertisedInterfaceName) {
        return false;
    }
    const auto [rendered, pinned] = renderedRTCInterfaceProvider();
    return rendered && pinned != advertisedInterfaceName;
}

void RoomReceiver::requestManagedServerRestart() {
    if (!onManagedServerRestartRequested) {
        return;
    }
    // Replacing the handle cancels the pending request.
    managedServerRestartTask.reset();
    managedServerRestartTask = mainQueue_->scheduleOnce(
        std::max(managedServerRestartDebounce, 0.0), [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            self->managedServerRestartTask.reset();
            if (self->onManagedServerRestartRequested) {
                self->onManagedServerRestartRequested();
            }
        });
}

// --- Browser guests ---

void RoomReceiver::noteWebGuestPresence(const std::string& identity, bool connected) {
    if (!connected) {
        connectedWebGuestIdentities.erase(identity);
        return;
    }
    if (!store || !store->isWebIdentity(identity)) {
        return;
    }
    connectedWebGuestIdentities.insert(identity);
    if (webGuestsAwaitingRescan.erase(identity) > 0) {
        publishChange();
        webGuestsMustRescan = int(webGuestsAwaitingRescan.size());
    }
}

void RoomReceiver::clearWebGuestRescan() {
    if (webGuestsAwaitingRescan.empty() && webGuestsMustRescan == 0) {
        return;
    }
    publishChange();
    webGuestsAwaitingRescan.clear();
    webGuestsMustRescan = 0;
}

void RoomReceiver::dismissNetworkChangedHint() {
    if (!networkChangedHint) {
        return;
    }
    publishChange();
    networkChangedHint = false;
}

// --- The developer dump ---

void RoomReceiver::writeDevPairingDump() {
    if (!devPairingDump) {
        return;
    }
    const bool tls = webCameraServer && !webCameraAllowsPlainHTTPFlag;
    DevPairingDump::Snapshot snapshot;
    snapshot.webURL = std::string(tls ? "https" : "http") + "://" + lanIP_ + ":" +
                      std::to_string(webCameraPort()) + "/";
    if (!webJoinSecret.empty()) {
        snapshot.webURL += "#j=<redacted>";
    }
    if (pairingURL) {
        // The code is the "c" query item's value.
        std::string link = *pairingURL;
        if (const auto start = link.find("&c="); start != std::string::npos) {
            const auto end = link.find('&', start + 3);
            link.replace(start + 3, end == std::string::npos ? end : end - start - 3, "<redacted>");
        }
        snapshot.nativeURL = std::move(link);
    }
    snapshot.webJoinSecret = webJoinSecret.empty() ? "" : "<redacted>";
    snapshot.lanIP = lanIP_;
    snapshot.listenerReady = webCameraListenerState() == "ready";
    snapshot.updatedAt = wallClock();
    devPairingDump->write(std::move(snapshot));
}

}  // namespace lumetra
