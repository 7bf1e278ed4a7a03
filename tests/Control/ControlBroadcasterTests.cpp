/*
 * Checks that published events reach subscribers by topic, and that the JSON of an event is built
 * lazily and at most once. Sinks from one helper store what they receive, and the tests read those
 * records after publishing. Delivery and encoding are separate steps: a publish hands out a shared
 * EncodedEvent, and the encoder runs when data() is first called on it. Sinks, encoders and
 * counters work on captured references to locals, so those locals must still exist whenever an
 * event is published or encoded.
 */
#include "Control/ControlBroadcaster.h"

#include "Control/ControlCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

// Holding the shared pointer keeps the event alive after publish returns, so a test can ask for
// its data later.
struct Delivery {
    std::shared_ptr<const EncodedEvent> event;
    bool priority;
};

// The sink writes through a reference to the caller's vector, which must therefore outlive the
// last publish that can reach it.
ControlBroadcaster::Sink recordInto(std::vector<Delivery>& deliveries) {
    return [&deliveries](const std::shared_ptr<const EncodedEvent>& event, bool priority) {
        deliveries.push_back({event, priority});
    };
}

// The JSON text expected in the first test spells out these two values, so a change here has to be
// made there too.
ControlEvent stateChange() {
    ControlEvent::StateChanged state;
    state.state = {{"bpm", 128.0}};
    state.changed = {"pipeline.bpm"};
    return state;
}

TEST(ControlBroadcaster, EachTopicReachesItsSubscribersWithOneSharedEncoding) {
    int encodings = 0;
    ControlBroadcaster broadcaster([&](const ControlEvent& event) {
        ++encodings;
        return ControlCodec::encode(event);
    });
    std::vector<Delivery> first, second, triggers, ticks, warnings, none;
    const UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    broadcaster.subscribe(a, {SubscriptionTopic::stateChanged}, recordInto(first));
    broadcaster.subscribe(b, {SubscriptionTopic::stateChanged, SubscriptionTopic::warning},
                          recordInto(second));
    broadcaster.subscribe(c, {SubscriptionTopic::triggerFired}, recordInto(triggers));
    broadcaster.subscribe(UUID::random(), {SubscriptionTopic::clockTick}, recordInto(ticks));
    broadcaster.subscribe(UUID::random(), {SubscriptionTopic::warning}, recordInto(warnings));
    // An empty topic set is accepted, but it matches no publish.
    broadcaster.subscribe(UUID::random(), {}, recordInto(none));

    broadcaster.publish(stateChange(), SubscriptionTopic::stateChanged, true);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // Compares the pointers, not the contents: both subscribers must hold the very same event
    // object.
    EXPECT_EQ(first[0].event, second[0].event);
    EXPECT_TRUE(first[0].priority);
    EXPECT_EQ(encodings, 0);  // nothing is encoded until a sink asks
    EXPECT_EQ(
        *first[0].event->data(),
        R"({"changed":["pipeline.bpm"],"state":{"bpm":128.0},"sv":1,"type":"state.changed"})");
    // Compares addresses of the strings. Equal addresses mean data() refers to one stored result
    // instead of building a new string for each caller.
    EXPECT_EQ(&*second[0].event->data(), &*first[0].event->data());
    EXPECT_EQ(encodings, 1);

    broadcaster.publish(ControlEvent::TriggerFired{1, "kick", 1.0, std::nullopt},
                        SubscriptionTopic::triggerFired, false);
    // Stops the test on a wrong count, since the next line indexes the vector.
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_FALSE(triggers[0].priority);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u);
    EXPECT_TRUE(ticks.empty());
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(none.empty());
}

TEST(ControlBroadcaster, ASecondSubscriptionReplacesTheFirstAndLeavingStopsEvents) {
    ControlBroadcaster broadcaster;
    std::vector<Delivery> old, replaced;
    const UUID id = UUID::random();
    broadcaster.subscribe(id, {SubscriptionTopic::stateChanged}, recordInto(old));
    // The same id again: the new topics and sink take the place of the old ones instead of being
    // added, so the state change below reaches neither vector.
    broadcaster.subscribe(id, {SubscriptionTopic::triggerFired}, recordInto(replaced));
    broadcaster.publish(stateChange(), SubscriptionTopic::stateChanged, false);
    broadcaster.publish(ControlEvent::TriggerFired{}, SubscriptionTopic::triggerFired, false);
    EXPECT_TRUE(old.empty());
    EXPECT_EQ(replaced.size(), 1u);

    broadcaster.unsubscribe(id);
    // Removing an id that was never subscribed has no effect.
    broadcaster.unsubscribe(UUID::random());
    broadcaster.publish(ControlEvent::TriggerFired{}, SubscriptionTopic::triggerFired, false);
    EXPECT_EQ(replaced.size(), 1u);
    EXPECT_TRUE(broadcaster.subscribers().empty());
}

TEST(ControlBroadcaster, ASinkThatUnsubscribesWhilePublishingIsSafe) {
    ControlBroadcaster broadcaster;
    int calls = 0;
    std::vector<UUID> ids(4);
    for (auto& id : ids) {
        id = UUID::random();
        // The first sink to run removes all four subscriptions, its own included, while the
        // publish is still under way.
        broadcaster.subscribe(id, {SubscriptionTopic::stateChanged},
                              [&](const std::shared_ptr<const EncodedEvent>&, bool) {
                                  ++calls;
                                  for (const auto& other : ids) {
                                      broadcaster.unsubscribe(other);
                                  }
                              });
    }
    broadcaster.publish(stateChange(), SubscriptionTopic::stateChanged, false);
    // Four calls, not one: a publish still serves the subscribers it started with, even after an
    // earlier sink has removed them.
    EXPECT_EQ(calls, 4);
    EXPECT_TRUE(broadcaster.subscribers().empty());
}

TEST(ControlBroadcaster, AFailedEncodingGivesEverySinkNothingAndRunsOnce) {
    int encodings = 0;
    // The explicit return type is needed because std::unexpected alone would be deduced as the
    // lambda's type.
    ControlBroadcaster broadcaster(
        [&](const ControlEvent&) -> std::expected<std::string, ControlEncodingError> {
            ++encodings;
            return std::unexpected(ControlEncodingError{"refused"});
        });
    std::vector<Delivery> a, b;
    broadcaster.subscribe(UUID::random(), {SubscriptionTopic::stateChanged}, recordInto(a));
    broadcaster.subscribe(UUID::random(), {SubscriptionTopic::stateChanged}, recordInto(b));
    broadcaster.publish(stateChange(), SubscriptionTopic::stateChanged, false);
    EXPECT_FALSE(a[0].event->data().has_value());
    EXPECT_FALSE(b[0].event->data().has_value());
    // Asking the same event again returns the stored failure. A failed encoding counts as done and
    // is not retried.
    EXPECT_FALSE(a[0].event->data().has_value());
    EXPECT_EQ(encodings, 1);

    // With the real encoder, a NaN state is absent data too.
    ControlBroadcaster real;
    std::vector<Delivery> c;
    real.subscribe(UUID::random(), {SubscriptionTopic::stateChanged}, recordInto(c));
    ControlEvent::StateChanged broken;
    broken.state = {{"bpm", std::nan("")}};
    real.publish(broken, SubscriptionTopic::stateChanged, false);
    EXPECT_FALSE(c[0].event->data().has_value());
}

TEST(EncodedEvent, ConcurrentFirstRequestsEncodeOnce) {
    // Atomic because the encoder runs on whichever thread asks, and a broken guarantee would mean
    // several increments at once.
    std::atomic<int> encodings = 0;
    const auto event =
        std::make_shared<const EncodedEvent>(stateChange(), [&](const ControlEvent& e) {
            ++encodings;
            return ControlCodec::encode(e);
        });
    std::vector<std::jthread> threads;
    // Sized up front so that each thread writes its own element and the vector never reallocates
    // under them.
    std::vector<const std::string*> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop changes it while threads may still be
        // starting.
        threads.emplace_back([&, i] { seen[i] = &*event->data(); });
    }
    // Destroying a jthread joins it, so the counter and the pointers are read only after the
    // threads have finished.
    threads.clear();
    EXPECT_EQ(encodings.load(), 1);
    for (const auto* data : seen) {
        EXPECT_EQ(data, seen[0]);
    }
}

}  // namespace
}  // namespace lumetra
