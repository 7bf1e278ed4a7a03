/*
 * Works out the advertised address, host name and server URL from replaceable providers, and
 * signals before a published value is replaced when the new one differs. A network event reaches
 * the callback given to startWatch; update re-runs apply and compares the result with the address
 * last advertised to decide whether a restart is due. start records that address first, so an
 * outage that ends on the same address does not look like a move. Callbacks that may fire late
 * hold alive_ weakly.
 */
#include "Receiver/NetworkIdentity.h"

#include "Concurrency/ProcessWorkers.h"
#include "Diagnostics/EventLog.h"
#include "Pairing/SystemNetworkChangeSource.h"
#include "Platform/Runtime/Log.h"
#include "Platform/Runtime/SerialQueue.h"

#include <unistd.h>

#include <algorithm>

namespace lumetra {

namespace {

// Equal to the initial lanIP_, so a first apply that finds no network does not count as an address
// change.
constexpr const char* noAddress = "\u2014";

// Flattens name and address into comparable text, so the lists can be compared without an equality
// operator on LANCandidate.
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
    // The buffer starts zeroed and its last byte is withheld from the call, so a truncated name
    // still ends in a terminator.
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

}  // namespace

NetworkIdentity::NetworkIdentity(std::shared_ptr<MainQueue> mainQueue, EventLog& eventLog,
                                 std::function<void()> signalChanges)
    : mainQueue_(std::move(mainQueue)),
      eventLog_(eventLog),
      signalChanges_(std::move(signalChanges)) {}

void NetworkIdentity::useSystemNetwork() {
    lanSelectionProvider =
        [](const std::optional<std::string>& sticky) -> std::optional<LANSelection> {
        const auto chosen = NetworkInfo::selectLANInterface(
            NetworkInfo::currentInterfaces(false), NetworkInfo::cachedDefaultRouteInterface(),
            NetworkInfo::preferredInterface(), sticky);
        if (!chosen) {
            return std::nullopt;
        }
        // An empty name becomes none, which makes apply keep the interface name it already had.
        return LANSelection{chosen->name.empty() ? std::nullopt : std::optional(chosen->name),
                            chosen->address};
    };
    preferredInterfaceProvider = [] { return NetworkInfo::preferredInterface(); };
    bonjourHostProvider = [] { return NetworkInfo::bonjourHost(localHostName()); };
    interfaceListProvider = [] { return NetworkInfo::currentInterfaces(true); };
    // Captures the queue and not this, so a refresh still running when the identity is destroyed
    // touches none of its members.
    routeRefresher = [queue = mainQueue_](std::function<void()> done) {
        // Static, so the one queue is shared by all identities and refreshes run in turn.
        static SerialQueue& routes = ProcessWorkers::makeQueue("lumetra.network.route");
        routes.async([queue, done = std::move(done)]() mutable {
            (void)NetworkInfo::defaultRouteInterface();  // stores the fresh route in the cache
            queue->post(std::move(done));
        });
    };
}

// --- The identity ---

bool NetworkIdentity::apply(std::uint16_t frontPort) {
    // The old values decide the return value. A new frontPort alone changes serverURL_ and
    // signals, yet apply returns false.
    const std::string oldLANIP = lanIP_;
    const std::string oldHost = bonjourHost_;
    const auto selection =
        lanSelectionProvider ? lanSelectionProvider(advertisedInterfaceName) : std::nullopt;
    if (hasNetwork_ != selection.has_value()) {
        signalChanges_();
        hasNetwork_ = selection.has_value();
    }
    refreshLANCandidates(hasNetwork_);
    // The name is left alone when nothing is selected, so after an outage the provider is still
    // given the earlier interface as its sticky choice.
    if (selection && selection->interfaceName &&
        selection->interfaceName != advertisedInterfaceName) {
        signalChanges_();
        advertisedInterfaceName = selection->interfaceName;
    }
    const auto pinned = preferredInterfaceProvider ? preferredInterfaceProvider() : std::nullopt;
    // With "en1" pinned, a selection on "en0", one without a name, or no selection at all counts
    // as missing. Without a pin the result is false.
    const bool missing = pinned && (!selection || selection->interfaceName != pinned);
    if (missing != pinnedInterfaceMissing) {
        signalChanges_();
        pinnedInterfaceMissing = missing;
    }
    std::string lanIP = selection ? selection->address : std::string(noAddress);
    std::string host = bonjourHostProvider ? bonjourHostProvider() : bonjourHost_;
    std::string serverURL = "ws://" + host + ":" + std::to_string(frontPort);
    // One signal covers the three values, which are replaced together.
    if (lanIP != lanIP_ || host != bonjourHost_ || serverURL != serverURL_) {
        signalChanges_();
        lanIP_ = std::move(lanIP);
        bonjourHost_ = std::move(host);
        serverURL_ = std::move(serverURL);
    }
    return lanIP_ != oldLANIP || bonjourHost_ != oldHost;
}

void NetworkIdentity::refreshLANCandidates(bool hasAddress) {
    const auto interfaces =
        interfaceListProvider ? interfaceListProvider() : std::vector<NetworkInterfaceInfo>{};
    auto candidates = NetworkInfo::lanCandidates(interfaces);
    // Compared by name and address in list order, so a mere reordering is published too.
    if (candidateTexts(candidates) != candidateTexts(lanCandidates)) {
        signalChanges_();
        lanCandidates = std::move(candidates);
    }
    // Stays empty while there is an address; otherwise noNetwork fills in when the interfaces give
    // no reason, so an outage is never left unexplained.
    std::optional<NetworkUnavailableReason> reason;
    if (!hasAddress) {
        reason = NetworkInfo::unavailableReason(interfaces)
                     .value_or(NetworkUnavailableReason::noNetwork);
    }
    if (reason != networkUnavailableReason) {
        signalChanges_();
        networkUnavailableReason = reason;
    }
}

void NetworkIdentity::start(std::uint16_t frontPort) {
    apply(frontPort);
    // Without a network this stays none, and the first address that update finds then counts as
    // moved.
    if (hasNetwork_) {
        lastAdvertisedLANIP_ = lanIP_;
    }
}

// Sets the three values without signalling; serverURL_ and lastAdvertisedLANIP_ keep what they
// had.
void NetworkIdentity::setForTesting(bool hasNetwork, std::string lanIP, std::string host) {
    hasNetwork_ = hasNetwork;
    lanIP_ = std::move(lanIP);
    bonjourHost_ = std::move(host);
}

// --- Changes ---

void NetworkIdentity::startWatch(std::function<void()> onChange) {
    if (watchStarted_) {
        return;
    }
    // Set even when there is no source, so networkChangeSource has to be assigned before the first
    // call.
    watchStarted_ = true;
    if (!networkChangeSource) {
        return;
    }
    // Shared because the same callback runs at the event and again after the route refresh, which
    // can outlast the event.
    auto handle = std::make_shared<std::function<void()>>(std::move(onChange));
    networkChangeSource->start([weak = std::weak_ptr(alive_), handle] {
        auto alive = weak.lock();
        if (!alive) {
            return;
        }
        (*handle)();
        // A change the default-route cache only shows after its refresh is handled too.
        if (auto* self = *alive; self->routeRefresher) {
            self->routeRefresher([weak, handle] {
                if (weak.lock()) {
                    (*handle)();
                }
            });
        }
    });
}

std::optional<NetworkIdentity::Change> NetworkIdentity::update(std::uint16_t frontPort) {
    // Read before apply overwrites it; the outage and return events depend on the difference.
    const bool hadNetwork = hasNetwork_;
    if (!apply(frontPort)) {
        if (rtcPinMismatch()) {
            requestManagedServerRestart();
        }
        return std::nullopt;
    }
    Log::livekit.notice("Network changed: LAN {}, host {}", lanIP_, bonjourHost_);
    if (!changedHint) {
        signalChanges_();
        changedHint = true;
    }
    // Built before lastAdvertisedLANIP_ is overwritten below, so previousAddress is still the old
    // one. From A through an outage back to A, addressMoved is false both times; returning as B
    // makes it true with previousAddress A.
    Change change{hadNetwork, lastAdvertisedLANIP_,
                  hasNetwork_ && (!lastAdvertisedLANIP_ || *lastAdvertisedLANIP_ != lanIP_)};
    if (hasNetwork_ && !hadNetwork) {
        eventLog_.record("network", change.addressMoved ? "network back (new address)"
                                                        : "network back (same address)");
    } else if (hadNetwork && !hasNetwork_) {
        eventLog_.record("network", "network outage");
    }
    if (change.addressMoved) {
        requestManagedServerRestart();
        lastAdvertisedLANIP_ = lanIP_;
    }
    return change;
}

bool NetworkIdentity::rtcPinMismatch() const {
    if (!renderedRTCInterfaceProvider || !advertisedInterfaceName) {
        return false;
    }
    // A rendered configuration without a pin also differs from the advertised name: rendered with
    // none against "en0" gives true, while not rendered gives false.
    const auto [rendered, pinned] = renderedRTCInterfaceProvider();
    return rendered && pinned != advertisedInterfaceName;
}

void NetworkIdentity::requestManagedServerRestart() {
    if (!onRestartRequested) {
        return;
    }
    // Replacing the handle cancels the pending request.
    restartTask_.reset();
    // Each request starts the wait again: with 0.3 s, requests at 0, 0.1 and 0.2 s lead to one
    // restart at about 0.5 s. A negative debounce counts as zero.
    restartTask_ =
        mainQueue_->scheduleOnce(std::max(restartDebounce, 0.0), [weak = std::weak_ptr(alive_)] {
            auto alive = weak.lock();
            if (!alive) {
                return;
            }
            auto* self = *alive;
            // Cleared before the handler runs, so a request made inside the handler arms a new
            // timer that is not wiped afterwards.
            self->restartTask_.reset();
            if (self->onRestartRequested) {
                self->onRestartRequested();
            }
        });
}

void NetworkIdentity::dismissChangedHint() {
    if (!changedHint) {
        return;
    }
    signalChanges_();
    changedHint = false;
}

}  // namespace lumetra
