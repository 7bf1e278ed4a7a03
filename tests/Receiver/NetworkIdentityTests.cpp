/*
 * Moves a network under a network identity and checks what it publishes, when it asks for a server
 * restart and how it follows change events. Applying reports whether the identity changed, while
 * updating returns a record of the change and raises a hint. A moved address leads to a delayed
 * restart request through a callback. The delays run on the manual queue, so a test decides when
 * they elapse.
 */
#include "Receiver/NetworkIdentity.h"

#include "Diagnostics/EventLog.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/MovableNetwork.h"
#include "TestSupport/RoomReceiverFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace lumetra {
namespace {

using testing::ManualChangeSource;

// An identity over a network the test moves, on the queue's virtual clock.
class NetworkIdentityTest : public ::testing::Test {
protected:
    // Runs after all members below are built, so the identity and the network already exist here.
    // The callback stores the queue time, which lets tests check both how many restarts were asked
    // for and when.
    NetworkIdentityTest() {
        network.install(*identity);
        identity->onRestartRequested = [this] { restarts.push_back(queue->now()); };
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    EventLog events;
    int signalled = 0;
    // Held in an optional so that a test can destroy the identity while the queue still holds work
    // it posted.
    std::optional<NetworkIdentity> identity{std::in_place, queue, events, [this] { ++signalled; }};
    testing::MovableNetwork network;
    std::vector<double> restarts;
};

TEST_F(NetworkIdentityTest, ApplyPublishesOnlyRealChangesAndKeepsTheChosenInterface) {
    // Before the first apply the identity claims to have a network, though its address is still a
    // dash. An outage shows only after an apply has found no address.
    EXPECT_TRUE(identity->hasNetwork());
    EXPECT_EQ(identity->lanIP(), "\u2014");
    EXPECT_TRUE(identity->apply(7880));
    EXPECT_EQ(identity->lanIP(), "10.77.0.2");
    EXPECT_EQ(identity->bonjourHost(), "stage.local");
    EXPECT_EQ(identity->serverURL(), "ws://stage.local:7880");
    EXPECT_EQ(identity->advertisedInterfaceName, "eth0");
    EXPECT_EQ(identity->lanCandidates, (std::vector<LANCandidate>{{"eth0", "10.77.0.2"}}));
    EXPECT_FALSE(identity->networkUnavailableReason);
    EXPECT_GT(signalled, 0);
    // The interface chosen is handed back as the sticky one.
    EXPECT_EQ(network.stickies, (std::vector<std::optional<std::string>>{std::nullopt}));
    signalled = 0;
    EXPECT_FALSE(identity->apply(7880));
    EXPECT_EQ(signalled, 0);
    EXPECT_EQ(network.stickies.back(), "eth0");

    // Another port changes only the server address: no new identity, but published.
    EXPECT_FALSE(identity->apply(17881));
    EXPECT_EQ(identity->serverURL(), "ws://stage.local:17881");
    // The return value and the signal are separate: this apply returns false and still signals
    // once, so false must not be read as "nothing was published".
    EXPECT_EQ(signalled, 1);

    // No address: the reason is read from the interfaces; the interface stays named.
    const struct {
        bool ipv6Only;
        NetworkUnavailableReason reason;
    } outages[] = {{false, NetworkUnavailableReason::noNetwork},
                   {true, NetworkUnavailableReason::ipv6Only}};
    // Each round loses the address and gets it back, and both applies return true because either
    // step changes the identity. Restoring the network at the end gives the next round the same
    // starting point.
    for (const auto& outage : outages) {
        network.address.reset();
        network.ipv6Only = outage.ipv6Only;
        EXPECT_TRUE(identity->apply(7880));
        EXPECT_FALSE(identity->hasNetwork());
        EXPECT_EQ(identity->lanIP(), "\u2014");
        EXPECT_EQ(identity->networkUnavailableReason, outage.reason);
        EXPECT_TRUE(identity->lanCandidates.empty());
        EXPECT_EQ(identity->advertisedInterfaceName, "eth0");
        network.address = "10.77.0.2";
        network.ipv6Only = false;
        EXPECT_TRUE(identity->apply(7880));
        EXPECT_FALSE(identity->networkUnavailableReason);
    }

    // A pinned interface that is not the one chosen is missing.
    network.pinned = "eth1";
    // While "eth1" is pinned and the network still offers "eth0", the flag is set. Once the
    // network offers "eth1", the next apply clears it.
    identity->apply(7880);
    EXPECT_TRUE(identity->pinnedInterfaceMissing);
    network.interfaceName = "eth1";
    identity->apply(7880);
    EXPECT_FALSE(identity->pinnedInterfaceMissing);
    EXPECT_EQ(identity->advertisedInterfaceName, "eth1");
}

TEST_F(NetworkIdentityTest, UpdatesSayWhatChangedAndAMovedAddressRestartsTheServerOnce) {
    // Starting records the address as the last advertised one, which later updates are measured
    // against.
    identity->start(7880);
    EXPECT_EQ(identity->lastAdvertisedLANIP(), "10.77.0.2");
    // An update without a change returns an empty optional, which reads as false.
    EXPECT_FALSE(identity->update(7880)) << "nothing changed";
    EXPECT_FALSE(identity->changedHint);

    // A new host name: a change, the hint, but the address stays.
    network.host = "renamed.local";
    auto change = identity->update(7880);
    ASSERT_TRUE(change);
    EXPECT_FALSE(change->addressMoved);
    EXPECT_TRUE(identity->changedHint);
    identity->dismissChangedHint();
    EXPECT_FALSE(identity->changedHint);

    // Outage, the same address back, then a new one.
    network.address.reset();
    change = identity->update(7880);
    ASSERT_TRUE(change);
    // `hadNetwork` describes the state before the update: true when the address has just gone,
    // false when it has just come back.
    EXPECT_TRUE(change->hadNetwork);
    EXPECT_FALSE(change->addressMoved);
    network.address = "10.77.0.2";
    change = identity->update(7880);
    ASSERT_TRUE(change);
    EXPECT_FALSE(change->hadNetwork);
    EXPECT_FALSE(change->addressMoved);
    queue->advance(1);
    EXPECT_TRUE(restarts.empty());
    network.address = "10.99.0.7";
    change = identity->update(7880);
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->addressMoved);
    EXPECT_EQ(change->previousAddress, "10.77.0.2");
    EXPECT_EQ(identity->lastAdvertisedLANIP(), "10.99.0.7");
    EXPECT_TRUE(identity->restartPending());
    queue->advance(1);
    EXPECT_EQ(restarts.size(), 1u);
    EXPECT_FALSE(identity->restartPending());
    network.address.reset();
    identity->update(7880);
    network.address = "10.55.0.1";
    identity->update(7880);
    EXPECT_EQ(testing::eventTexts(events, "network"),
              (std::vector<std::string>{"network outage", "network back (same address)",
                                        "network outage", "network back (new address)"}));
}

TEST_F(NetworkIdentityTest, TheFirstAddressAfterAStartWithoutNetworkHasNoPredecessor) {
    network.address.reset();
    identity->start(7880);
    EXPECT_FALSE(identity->lastAdvertisedLANIP());
    network.address = "10.77.0.2";
    const auto change = identity->update(7880);
    ASSERT_TRUE(change);
    // With nothing advertised before, the first address counts as moved, yet it has no previous
    // address. Code that handles a move must check `previousAddress` before reading it.
    EXPECT_TRUE(change->addressMoved);
    EXPECT_FALSE(change->previousAddress);
    EXPECT_EQ(identity->lastAdvertisedLANIP(), "10.77.0.2");
}

TEST_F(NetworkIdentityTest, RestartsAreDebouncedAndAnotherRenderedPinAsksForOne) {
    identity->start(7880);
    const double begin = queue->now();
    identity->requestManagedServerRestart();
    queue->advance(0.2);
    // Two requests 0.2 s apart share one restart, which comes 0.5 s after the first: nothing has
    // happened at 0.49 s, and one restart is recorded by 0.51 s.
    identity->requestManagedServerRestart();
    queue->advance(0.29);
    EXPECT_TRUE(restarts.empty());
    queue->advance(0.02);
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_NEAR(restarts[0] - begin, 0.5, 0.011);
    restarts.clear();

    // Nothing changed, but the configuration was rendered for another interface.
    identity->renderedRTCInterfaceProvider = [] { return std::pair(true, std::optional("eth1")); };
    // The update reports no change, yet a restart follows, because the rendered "eth1" differs
    // from the advertised "eth0". The restart does not depend on a returned change.
    EXPECT_FALSE(identity->update(7880));
    queue->advance(1);
    EXPECT_EQ(restarts.size(), 1u);
    restarts.clear();
    identity->renderedRTCInterfaceProvider = nullptr;

    // Without a server manager nothing is asked; once the identity is gone, nothing comes.
    auto restart = std::move(identity->onRestartRequested);
    // The explicit null is needed because a moved-from std::function is left in an unspecified
    // state and might still hold a target.
    identity->onRestartRequested = nullptr;
    identity->requestManagedServerRestart();
    EXPECT_FALSE(identity->restartPending());
    identity->onRestartRequested = std::move(restart);
    identity->requestManagedServerRestart();
    EXPECT_TRUE(identity->restartPending());
    // The identity goes while its restart is pending, so the timer left in the queue must find
    // that out and not call back.
    identity.reset();
    queue->advance(1);
    EXPECT_TRUE(restarts.empty());
}

TEST_F(NetworkIdentityTest, TheWatchStartsOnceAndHandlesEachChangeAgainAfterTheRouteRefresh) {
    // Shared with the test, so the handler can still be fired after the identity is gone.
    auto source = std::make_shared<ManualChangeSource>();
    identity->networkChangeSource = source;
    int refreshes = 0;
    identity->routeRefresher = [&](std::function<void()> done) {
        ++refreshes;
        // Posting the completion instead of calling it leaves a gap between the refresh and the
        // second handling, in which the test can act.
        queue->post(std::move(done));
    };
    int changes = 0;
    identity->startWatch([&] { ++changes; });
    // Adding 100 would make a call to this second callback stand out in the count.
    identity->startWatch([&] { changes += 100; });
    EXPECT_TRUE(identity->watchStarted());
    EXPECT_EQ(source->starts, 1);
    source->handler();
    // One event is handled at once and once more when the refresh completes, so the count goes
    // from 1 to 2.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(refreshes, 1);
    queue->advance(0);
    EXPECT_EQ(changes, 2);

    // A refresh that lands after the identity went, or an event after it, runs nothing.
    source->handler();
    identity.reset();
    queue->advance(0);
    source->handler();
    // The third call came from the event before the reset. Its pending refresh and the event after
    // the reset add nothing, and no third refresh begins.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(refreshes, 2);
}

}  // namespace
}  // namespace lumetra
