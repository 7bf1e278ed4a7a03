/*
 * Keeps the last known local-network permission and firewall state and renews them without holding
 * up the main thread. refresh starts both checks; their answers are posted to the main queue,
 * where the fields change and the running flags are cleared. The posted lambdas hold a weak
 * pointer, so an answer for an environment that has gone is dropped.
 */
#include "Pairing/HostNetworkEnvironment.h"

#include "Concurrency/ProcessWorkers.h"
#include "Platform/Runtime/MainQueue.h"
#include "Platform/Runtime/SerialQueue.h"

namespace lumetra {

std::shared_ptr<HostNetworkEnvironment> HostNetworkEnvironment::make(
    std::shared_ptr<MainQueue> mainQueue, ReadFirewall readFirewall, OffMain offMain,
    LocalNetworkPermissionProbe probe) {
    if (!readFirewall) {
        readFirewall = [](const std::vector<FirewallState::Port>& ports) {
            return FirewallState::read(ports);
        };
    }
    if (!offMain) {
        offMain = [](std::function<void()> work) {
            static SerialQueue& queue = ProcessWorkers::makeQueue("lumetra.firewall");
            queue.async(std::move(work));
        };
    }
    // The constructor is private, which rules out make_shared; shared ownership is needed because
    // refresh calls weak_from_this.
    return std::shared_ptr<HostNetworkEnvironment>(new HostNetworkEnvironment(
        std::move(mainQueue), std::move(readFirewall), std::move(offMain), std::move(probe)));
}

HostNetworkEnvironment::HostNetworkEnvironment(std::shared_ptr<MainQueue> mainQueue,
                                               ReadFirewall readFirewall, OffMain offMain,
                                               LocalNetworkPermissionProbe probe)
    : mainQueue_(std::move(mainQueue)),
      readFirewall_(std::move(readFirewall)),
      offMain_(std::move(offMain)),
      probe_(std::move(probe)) {}

HostNetworkEnvironment& HostNetworkEnvironment::shared() {
    // Allocated once and never deleted, so it stays usable while other statics are destroyed at
    // exit.
    static auto* environment =
        new std::shared_ptr<HostNetworkEnvironment>(make(MainQueue::sharedPointer()));
    return **environment;
}

void HostNetworkEnvironment::refresh(std::vector<FirewallState::Port> ports) {
    if (!probing_) {
        probing_ = true;
        // The check never blocks; its answer comes on the deciding event's thread.
        probe_.check([weak = weak_from_this(), main = mainQueue_](LocalNetworkState state) {
            main->post([weak, state] {
                if (auto self = weak.lock()) {
                    self->probing_ = false;
                    if (self->localNetwork_ != state) {
                        self->publishChange();
                        self->localNetwork_ = state;
                    }
                }
            });
        });
    }
    // A call during a running read is dropped, its ports with it: while 8443 is being read, a
    // refresh for 9000 does nothing for the firewall.
    if (refreshing_) {
        return;
    }
    refreshing_ = true;
    offMain_([weak = weak_from_this(), read = readFirewall_, main = mainQueue_,
              ports = std::move(ports)] {
        // Works on its own copies of the reader and the ports, not on the object, which belongs to
        // the main thread.
        std::optional<FirewallState> state = read(ports);
        main->post([weak, state = std::move(state)]() mutable {
            if (auto self = weak.lock()) {
                self->publishChange();
                self->firewall_ = std::move(state);
                self->refreshing_ = false;
            }
        });
    });
}

std::string HostNetworkEnvironment::localNetworkLine() const {
    return "Local Network: " + std::string(rawValue(localNetwork_));
}

std::string HostNetworkEnvironment::firewallLine() const {
    // A read that could not decide also gives none and shows as unknown.
    return firewall_ ? firewall_->summary() : "Firewall: unknown";
}

}  // namespace lumetra
