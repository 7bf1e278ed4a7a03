#pragma once

#include "Pairing/NetworkInfo.h"
#include "Platform/Runtime/MainQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumetra {

class EventLog;
class NetworkChangeSource;

// The identity this computer gives the cameras: the LAN interface and address chosen from its
// interfaces (the one chosen before is kept while it still qualifies), the host name and the
// front's address, the candidates and why there is no network, whether a pinned interface is
// missing; the address the servers were last set up for; the network change watch, each change
// handled again once the default route is refreshed; the hint shown until the operator has seen
// a change; and the media server's restart request, one after the last of a burst. This computer
// is read only through the providers. Main thread only.
class NetworkIdentity {
public:
    struct LANSelection {
        std::optional<std::string> interfaceName;
        std::string address;
    };
    // Given the sticky interface, the interface and address to advertise, or none.
    using LANSelectionProvider =
        std::function<std::optional<LANSelection>(const std::optional<std::string>& sticky)>;
    // Whether the media server's configuration is rendered, and the interface pinned in it.
    using RenderedRTCInterfaceProvider =
        std::function<std::pair<bool, std::optional<std::string>>()>;
    // Refreshes the cached default route off the main thread; done runs on the main thread.
    using RouteRefresher = std::function<void(std::function<void()> done)>;

    // What a change of the address or the host name did.
    struct Change {
        bool hadNetwork = false;
        // The address the servers were set up for before; none before the first.
        std::optional<std::string> previousAddress;
        // There is an address and the servers were not set up for it: they are now.
        bool addressMoved = false;
    };

    // signalChanges runs before a published value changes.
    NetworkIdentity(std::shared_ptr<MainQueue> mainQueue, EventLog& eventLog,
                    std::function<void()> signalChanges);
    NetworkIdentity(const NetworkIdentity&) = delete;
    NetworkIdentity& operator=(const NetworkIdentity&) = delete;

    // Production providers: NetworkInfo, the route refreshed on a queue of its own.
    void useSystemNetwork();

    // Re-selects and publishes the identity, the server address on frontPort; true when the
    // address or the host name changed.
    bool apply(std::uint16_t frontPort);
    // Start-up: the identity, whose address (if any) the servers are set up for.
    void start(std::uint16_t frontPort);
    // A network event, or the operator pinned or unpinned an interface. Unchanged: a
    // configuration rendered for another interface asks for a restart. Changed: the hint shows,
    // an outage or a return is recorded, and a moved address asks for a restart and becomes the
    // one the servers are set up for.
    std::optional<Change> update(std::uint16_t frontPort);
    // One restart of the media server, restartDebounce after the last request; nothing without
    // onRestartRequested.
    void requestManagedServerRestart();
    // The rendered configuration pins no interface, or another than the advertised one.
    bool rtcPinMismatch() const;
    // Once: onChange runs for every change, then again after the default route's refresh. Once
    // the identity is gone neither runs.
    void startWatch(std::function<void()> onChange);
    bool watchStarted() const { return watchStarted_; }
    // The operator saw the change on a QR card.
    void dismissChangedHint();
    void setForTesting(bool hasNetwork, std::string lanIP, std::string host);

    bool hasNetwork() const { return hasNetwork_; }
    const std::string& lanIP() const { return lanIP_; }
    const std::string& bonjourHost() const { return bonjourHost_; }
    const std::string& serverURL() const { return serverURL_; }
    const std::optional<std::string>& lastAdvertisedLANIP() const { return lastAdvertisedLANIP_; }
    bool restartPending() const { return restartTask_.has_value(); }

    // Published with the identity.
    std::optional<std::string> advertisedInterfaceName;
    bool pinnedInterfaceMissing = false;
    std::vector<LANCandidate> lanCandidates;
    std::optional<NetworkUnavailableReason> networkUnavailableReason;
    // Shown on the QR cards until the operator has seen the change.
    bool changedHint = false;

    double restartDebounce = 0.3;
    std::function<void()> onRestartRequested;
    RenderedRTCInterfaceProvider renderedRTCInterfaceProvider;
    LANSelectionProvider lanSelectionProvider;
    std::function<std::optional<std::string>()> preferredInterfaceProvider;
    std::function<std::string()> bonjourHostProvider;
    std::function<std::vector<NetworkInterfaceInfo>()> interfaceListProvider;
    std::shared_ptr<NetworkChangeSource> networkChangeSource;
    RouteRefresher routeRefresher;

private:
    void refreshLANCandidates(bool hasAddress);

    std::shared_ptr<MainQueue> mainQueue_;
    EventLog& eventLog_;
    std::function<void()> signalChanges_;
    bool hasNetwork_ = true;
    std::string serverURL_ = "\u2014";
    std::string bonjourHost_ = "\u2014";
    std::string lanIP_ = "\u2014";
    std::optional<std::string> lastAdvertisedLANIP_;
    std::optional<TimerHandle> restartTask_;
    bool watchStarted_ = false;
    // Held weakly by the watch and the restart timer, which do nothing once the identity is gone.
    std::shared_ptr<NetworkIdentity*> alive_ = std::make_shared<NetworkIdentity*>(this);
};

}  // namespace lumetra
