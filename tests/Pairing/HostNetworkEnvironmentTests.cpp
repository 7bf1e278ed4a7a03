/*
 * Checks that a refresh gathers the firewall state and the local network permission without
 * blocking, and publishes the results on the main queue. Background work, time-outs and the queue
 * are replaced by lists and a manual queue, so a test decides when each step runs. A refresh hands
 * over its work, the test runs that work, and the new lines show only after the queue has run.
 * Until then further refreshes add nothing.
 */
#include "Pairing/HostNetworkEnvironment.h"

#include "Platform/Runtime/ManualMainQueue.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

// A browse that reports the scripted event, if any, as it starts.
struct ScriptedBrowser final : LocalNetworkBrowsing {
    std::optional<LocalNetworkBrowseEvent> event;
    void start(std::function<void(LocalNetworkBrowseEvent)> onEvent) override {
        // The event is reported from inside start, before it returns. With no event the browse
        // stays silent and the outcome is left to the time-out.
        if (event) {
            onEvent(*event);
        }
    }
    void cancel() override {}
};

// A probe whose browse reports that event and whose time-outs wait in timeouts.
LocalNetworkPermissionProbe scriptedProbe(std::optional<LocalNetworkBrowseEvent> event,
                                          std::vector<std::function<void()>>& timeouts) {
    LocalNetworkPermissionProbe probe;
    // The event is captured by value because the probe outlives this function's parameters, and
    // each call makes a fresh browser with it. The time-outs are captured by reference, so the
    // caller's vector must outlive the probe.
    probe.makeBrowser = [event] {
        auto browser = std::make_unique<ScriptedBrowser>();
        browser->event = event;
        return std::unique_ptr<LocalNetworkBrowsing>(std::move(browser));
    };
    // The delay is ignored; a task waits in the vector until the test calls it.
    probe.scheduleAfter = [&timeouts](double, std::function<void()> task) {
        timeouts.push_back(std::move(task));
    };
    return probe;
}

TEST(HostNetworkEnvironment, OneRefreshAtATimeAndItsResultOnTheMainQueue) {
    auto queue = std::make_shared<ManualMainQueue>();
    std::vector<std::function<void()>> pending;
    std::vector<std::function<void()>> timeouts;
    int reads = 0;
    auto environment = HostNetworkEnvironment::make(
        queue,
        [&](const std::vector<FirewallState::Port>& ports) {
            ++reads;
            EXPECT_EQ(ports.size(), 1u);
            return FirewallState{.enabled = true, .backEnd = "ufw"};
        },
        [&](std::function<void()> work) { pending.push_back(std::move(work)); },
        scriptedProbe(LocalNetworkBrowseEvent::ready, timeouts));
    EXPECT_EQ(environment->firewallLine(), "Firewall: unknown");
    EXPECT_EQ(environment->localNetworkLine(), "Local Network: unknown");
    for (int i = 0; i < 3; ++i) {
        environment->refresh({{"tcp", 8443, 8443}});
    }
    // Three refreshes in a row hand over one piece of work, since the first is still under way.
    ASSERT_EQ(pending.size(), 1u);
    pending[0]();
    EXPECT_EQ(environment->firewallLine(), "Firewall: unknown") << "published on the main queue";
    queue->runUntilIdle();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(environment->localNetworkLine(), "Local Network: granted");
    EXPECT_EQ(
        environment->firewallLine(),
        "Firewall: on (ufw) · block all: no · stealth: no · ports: unknown (rules need root)");
    environment->refresh({{"tcp", 8443, 8443}});
    // The first result has been delivered, so this refresh is accepted and hands over a second
    // piece of work.
    EXPECT_EQ(pending.size(), 2u);

    // A result for an environment that is gone is dropped.
    environment.reset();
    pending[1]();
    queue->runUntilIdle();
}

TEST(HostNetworkEnvironment, EachRefreshProbesTheLocalNetworkOnce) {
    struct Case {
        std::optional<LocalNetworkBrowseEvent> event;
        LocalNetworkState expected;
    };
    for (const Case& c :
         std::vector<Case>{{LocalNetworkBrowseEvent::ready, LocalNetworkState::granted},
                           {LocalNetworkBrowseEvent::results, LocalNetworkState::granted},
                           {LocalNetworkBrowseEvent::policyDenied, LocalNetworkState::denied},
                           {LocalNetworkBrowseEvent::other, LocalNetworkState::unknown},
                           {std::nullopt, LocalNetworkState::unknown}}) {
        auto queue = std::make_shared<ManualMainQueue>();
        std::vector<std::function<void()>> timeouts;
        // The work runs inline here, so the manual queue and the time-outs are what still holds a
        // refresh open.
        auto environment = HostNetworkEnvironment::make(
            queue, [](const auto&) { return std::optional<FirewallState>(); },
            [](std::function<void()> work) { work(); }, scriptedProbe(c.event, timeouts));
        int changes = 0;
        auto watch = environment->objectWillChange().connect([&] { ++changes; });
        // Both calls come before the queue runs, so the second finds the first unfinished and must
        // not start another probe.
        environment->refresh({});
        environment->refresh({});
        ASSERT_EQ(timeouts.size(), 1u) << "one probe at a time";
        // The time-out decides only when no event did.
        timeouts[0]();
        queue->runUntilIdle();
        EXPECT_EQ(environment->localNetwork(), c.expected);
        EXPECT_EQ(environment->localNetworkLine(),
                  "Local Network: " + std::string(rawValue(c.expected)));
        // Possible again only because the queue has delivered the previous outcome, including an
        // unknown one.
        environment->refresh({});
        EXPECT_EQ(timeouts.size(), 2u) << "the next refresh probes again";
    }
}

}  // namespace
}  // namespace lumetra
