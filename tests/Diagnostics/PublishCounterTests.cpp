/*
 * Counts events by label, either directly or by subscribing to an object's change notifications,
 * and lists them with the highest count first. Increments may come from several threads at once.
 */
#include "Diagnostics/PublishCounter.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumetra {
namespace {

struct Model : ObservableObject {
    void change() { publishChange(); }
};

TEST(PublishCounter, SnapshotSortsByCountThenLabel) {
    PublishCounter counter;
    // C is counted before A and ties with it at 5, so the label and not the insertion order must
    // decide.
    for (int i = 0; i < 5; ++i) counter.increment("C");
    for (int i = 0; i < 9; ++i) counter.increment("B");
    for (int i = 0; i < 5; ++i) counter.increment("A");
    using E = PublishCounter::Entry;
    EXPECT_EQ(counter.snapshot(), (std::vector<E>{{"B", 9}, {"A", 5}, {"C", 5}}));
}

TEST(PublishCounter, ObserveCountsChangesAndALaterObjectReplacesTheSubscription) {
    PublishCounter counter;
    Model first;
    counter.observe(first, "Model");
    // Observing alone lists the label, before anything has changed.
    EXPECT_EQ(counter.snapshot(), (std::vector<PublishCounter::Entry>{{"Model", 0}}));
    first.change();
    first.change();
    Model second;
    // The label's count goes on from 2; only the subscription moves to the new object, which makes
    // 3.
    counter.observe(second, "Model");
    first.change();  // no longer counted
    second.change();
    EXPECT_EQ(counter.snapshot(), (std::vector<PublishCounter::Entry>{{"Model", 3}}));
}

TEST(PublishCounter, ObservedObjectMayDieBeforeTheCounter) {
    PublishCounter counter;
    {
        Model model;
        counter.observe(model, "Short");
        model.change();
    }
    // The count outlives the object it was taken from.
    EXPECT_EQ(counter.snapshot().front().count, 1);
}

TEST(PublishCounter, IncrementFromManyThreads) {
    PublishCounter counter;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) counter.increment("Hot");
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 × 10000: a lost update would leave the count short.
    EXPECT_EQ(counter.snapshot().front().count, 40000);
}

}  // namespace
}  // namespace lumetra
