/*
 * Looks a host name up on another thread and keeps the answer only if it arrives before a
 * deadline. The tests inject the lookup and a completion callback, and use promises instead of
 * sleeps to fix the order of events.
 */
#include "Diagnostics/HostNameResolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace lumetra {
namespace {

TEST(HostNameResolver, KeepsAnAnswerWithinTheDeadlineAndStartsOnce) {
    std::atomic<int> lookups = 0;
    std::promise<void> done;
    HostNameResolver resolver(
        std::chrono::seconds(30),
        [&] {
            ++lookups;
            return std::string("stage-box.example.lan");
        },
        [&] { done.set_value(); });
    EXPECT_FALSE(resolver.resolved());
    resolver.start();
    // A second start must not look up again; a second completion would also make set_value throw.
    resolver.start();
    done.get_future().wait();
    EXPECT_EQ(resolver.resolved(), "stage-box.example.lan");
    EXPECT_EQ(lookups.load(), 1);
}

TEST(HostNameResolver, DropsALateAnswerForGood) {
    // The lookup hangs until the waiter has given up, then answers into nobody's box.
    auto release = std::make_shared<std::promise<void>>();
    auto answered = std::make_shared<std::promise<void>>();
    std::promise<void> gaveUp;
    HostNameResolver resolver(
        std::chrono::milliseconds(0),
        [release, answered] {
            release->get_future().wait();
            answered->set_value();
            return std::string("late");
        },
        [&] { gaveUp.set_value(); });
    auto answeredFuture = answered->get_future();
    resolver.start();
    gaveUp.get_future().wait();
    release->set_value();
    answeredFuture.wait();
    EXPECT_FALSE(resolver.resolved());
    // Starting again after giving up does not bring the late answer back.
    resolver.start();
    EXPECT_FALSE(resolver.resolved());
}

TEST(HostNameResolver, TheDefaultLookupNamesThisMachine) {
    EXPECT_FALSE(HostNameResolver::defaultResolve().empty());
}

}  // namespace
}  // namespace lumetra
