#pragma once

#include "Pairing/FirewallState.h"
#include "Pairing/LocalNetworkPermissionProbe.h"
#include "Platform/Runtime/Signal.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumetra {

class MainQueue;

// The local-network permission and the firewall's state, as last read; each refresh runs the
// permission probe and reads the firewall. Main thread.
class HostNetworkEnvironment final : public ObservableObject,
                                     public std::enable_shared_from_this<HostNetworkEnvironment> {
public:
    using ReadFirewall =
        std::function<std::optional<FirewallState>(const std::vector<FirewallState::Port>&)>;
    // Runs the read off the main thread; by default on a utility queue.
    using OffMain = std::function<void(std::function<void()>)>;

    static std::shared_ptr<HostNetworkEnvironment> make(std::shared_ptr<MainQueue> mainQueue,
                                                        ReadFirewall readFirewall = {},
                                                        OffMain offMain = {},
                                                        LocalNetworkPermissionProbe probe = {});
    static HostNetworkEnvironment& shared();

    // Starts one read of the firewall for these ports and one permission probe, each unless one
    // runs; returns at once.
    void refresh(std::vector<FirewallState::Port> ports);

    const std::optional<FirewallState>& firewall() const { return firewall_; }
    bool isRefreshing() const { return refreshing_; }
    // Unknown until the first probe has answered.
    LocalNetworkState localNetwork() const { return localNetwork_; }
    std::string localNetworkLine() const;
    // "Firewall: unknown" before the first read has come back.
    std::string firewallLine() const;

private:
    HostNetworkEnvironment(std::shared_ptr<MainQueue> mainQueue, ReadFirewall readFirewall,
                           OffMain offMain, LocalNetworkPermissionProbe probe);

    std::shared_ptr<MainQueue> mainQueue_;
    ReadFirewall readFirewall_;
    OffMain offMain_;
    std::optional<FirewallState> firewall_;
    bool refreshing_ = false;
    LocalNetworkPermissionProbe probe_;
    LocalNetworkState localNetwork_ = LocalNetworkState::unknown;
    bool probing_ = false;
};

}  // namespace lumetra
