/*
 * Checks a main queue whose clock moves only by hand: advance carries virtual time forward and
 * runs what falls due on the way, and runUntilIdle drains what is due already. No case sleeps, so
 * counts, times and order can be compared exactly. Timers are ended in each of the ways they can
 * be here: by cancel, by losing their handle and by losing a weakly held target.
 */
#include "Platform/Runtime/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace lumetra {
namespace {

TEST(ManualMainQueue, RepeatingTimerFiresOncePerIntervalOfVirtualTime) {
    ManualMainQueue queue;
    int fired = 0;
    TimerHandle timer = queue.scheduleRepeating(1.0, [&] { ++fired; });
    queue.advance(100.0);
    // Due at 1, 2 and so on up to 100; the tick on the very end of the span counts.
    EXPECT_EQ(fired, 100);
    timer.cancel();
    queue.advance(10.0);
    EXPECT_EQ(fired, 100);
}

TEST(ManualMainQueue, TimerWhoseTargetIsGoneFiresNothing) {
    ManualMainQueue queue;
    struct Target {
        int fired = 0;
    };
    auto target = std::make_shared<Target>();
    // Kept outside the target, so it can still be read once the target is gone.
    int calls = 0;
    TimerHandle timer = queue.scheduleRepeating(1.0, std::weak_ptr<Target>(target), [&](Target& t) {
        ++t.fired;
        ++calls;
    });
    queue.advance(3.0);
    EXPECT_EQ(calls, 3);
    target.reset();
    queue.advance(5.0);
    EXPECT_EQ(calls, 3);

    auto other = std::make_shared<Target>();
    queue.postAfter(1.0, std::weak_ptr<Target>(other), [&](Target&) { ++calls; });
    other.reset();
    queue.advance(2.0);
    EXPECT_EQ(calls, 3);
}

TEST(ManualMainQueue, DestroyedHandleCancelsAndTasksRunInDueOrder) {
    ManualMainQueue queue;
    std::vector<int> order;
    {
        // The handle dies with this block, before 0.5 is reached; a 99 in the order would show
        // that the timer survived.
        TimerHandle dropped = queue.scheduleOnce(0.5, [&] { order.push_back(99); });
    }
    queue.postAfter(2.0, [&] { order.push_back(3); });
    queue.postAfter(1.0, [&] { order.push_back(2); });
    queue.post([&] { order.push_back(1); });
    queue.postAfter(1.0, [&] { order.push_back(21); });
    // Only the plain post is due now; the three delayed tasks stay queued.
    EXPECT_EQ(queue.runUntilIdle(), 1u);
    const double start = queue.now();
    // Runs 2 and 21, both due at 1.0, in the order they were posted. The next step reaches 2.5 and
    // runs 3.
    queue.advance(1.5);
    EXPECT_DOUBLE_EQ(queue.now(), start + 1.5);
    queue.advance(1.0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 21, 3}));
}

TEST(ManualMainQueue, TaskSeesItsDueTimeAndMayCancelItsOwnTimer) {
    ManualMainQueue queue;
    const double start = queue.now();
    std::vector<double> times;
    // Declared before it is assigned, so that the callback can capture the handle it cancels.
    TimerHandle timer;
    timer = queue.scheduleRepeating(0.25, [&] {
        times.push_back(queue.now() - start);
        if (times.size() == 3) timer.cancel();
    });
    queue.advance(10);
    EXPECT_EQ(times, (std::vector<double>{0.25, 0.5, 0.75}));
}

TEST(ManualMainQueue, PostsFromOtherThreadsRunOnTheDrainingThread) {
    ManualMainQueue queue;
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                queue.post([&] {
                    EXPECT_TRUE(queue.isCurrentThread());
                    ++ran;
                });
            }
        });
    }
    // Joined first, so that all 4 * 1000 posts are in the queue before it is drained.
    for (auto& thread : threads) thread.join();
    queue.runUntilIdle();
    EXPECT_EQ(ran.load(), 4000);
}

}  // namespace
}  // namespace lumetra
