#include "Pairing/HostNetworkEnvironment.h"

#include "Platform/Runtime/ManualMainQueue.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(HostNetworkEnvironment, OneRefreshAtATimeAndItsResultOnTheMainQueue) {
    auto queue = std::make_shared<ManualMainQueue>();
    std::vector<std::function<void()>> pending;
    int reads = 0;
    auto environment = HostNetworkEnvironment::make(
        queue,
        [&](const std::vector<FirewallState::Port>& ports) {
            ++reads;
            EXPECT_EQ(ports.size(), 1u);
            return FirewallState{.enabled = true, .backEnd = "ufw"};
        },
        [&](std::function<void()> work) { pending.push_back(std::move(work)); });
    EXPECT_EQ(environment->firewallLine(), "Firewall: unknown");
    EXPECT_EQ(environment->localNetworkLine(), "Local Network: granted");
    for (int i = 0; i < 3; ++i) {
        environment->refresh({{"tcp", 8443, 8443}});
    }
    ASSERT_EQ(pending.size(), 1u);
    pending[0]();
    EXPECT_EQ(environment->firewallLine(), "Firewall: unknown") << "published on the main queue";
    queue->runUntilIdle();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(
        environment->firewallLine(),
        "Firewall: on (ufw) · block all: no · stealth: no · ports: unknown (rules need root)");
    environment->refresh({{"tcp", 8443, 8443}});
    EXPECT_EQ(pending.size(), 2u);

    // A result for an environment that is gone is dropped.
    environment.reset();
    pending[1]();
    queue->runUntilIdle();
}

}  // namespace
}  // namespace lumetra
