/*
 * Checks a scheduler with a priority lane and a normal lane, both through the order of what next
 * returns and through the size and head of the normal lane's storage. Served normal elements stay
 * in that storage behind the head until a compaction drops them, so an empty scheduler can still
 * have a lane size above zero.
 */
#include "Control/CommandScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace lumetra {
namespace {

TEST(CommandScheduler, EmptySchedulerGivesNothingAndStaysEmpty) {
    CommandScheduler<int> scheduler;
    EXPECT_TRUE(scheduler.isEmpty());
    // Taking from an empty scheduler must not move the head, or the first element enqueued later
    // would be skipped.
    EXPECT_EQ(scheduler.next(), std::nullopt);
    EXPECT_TRUE(scheduler.isEmpty());
    EXPECT_EQ(scheduler.normalLaneSize(), 0u);
    EXPECT_EQ(scheduler.normalHead(), 0u);
}

TEST(CommandScheduler, PriorityElementsComeOutFirstThenNormalInOrder) {
    CommandScheduler<int> scheduler;
    scheduler.enqueue(1);
    scheduler.enqueue(2);
    scheduler.enqueue(3);
    scheduler.enqueuePriority(10);
    std::vector<int> out;
    scheduler.enqueuePriority(11);
    out.push_back(*scheduler.next());
    scheduler.enqueuePriority(12);  // arrives mid-drain, still ahead of the normal lane
    while (auto element = scheduler.next()) {
        out.push_back(*element);
    }
    EXPECT_EQ(out, (std::vector<int>{10, 11, 12, 1, 2, 3}));
    EXPECT_TRUE(scheduler.isEmpty());
}

TEST(CommandScheduler, CompactionEdgeCases) {
    struct Case {
        const char* name;
        int enqueued;
        int taken;
        std::size_t laneSize;
        std::size_t head;
    };
    // A take compacts once more than 64 elements are served and they make up at least half the
    // lane. With 200 enqueued, the 100th take leaves 100 and head 0, the 65th take after that
    // leaves 35, and the last 35 takes move the head to 35.
    const Case cases[] = {
        {"64 taken of 100: no compaction", 100, 64, 100, 64},
        {"65th take of 100 compacts to the remaining 35", 100, 65, 35, 0},
        {"66 of 100: served again after compaction", 100, 66, 35, 1},
        {"65 of 200: 130 is less than 200", 200, 65, 200, 65},
        {"99 of 200: not yet half", 200, 99, 200, 99},
        {"100th take of 200 compacts to 100", 200, 100, 100, 0},
        {"all of 64 taken: head never reached 64 before a take", 64, 64, 64, 64},
        {"all of 65 taken: compacts to empty", 65, 65, 0, 0},
        {"all of 100 taken: 35 served wait for a compaction", 100, 100, 35, 35},
        {"all of 200 taken: compacts twice", 200, 200, 35, 35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandScheduler<int> scheduler;
        for (int i = 0; i < c.enqueued; ++i) {
            scheduler.enqueue(i);
        }
        for (int i = 0; i < c.taken; ++i) {
            ASSERT_EQ(scheduler.next(), i);
        }
        EXPECT_EQ(scheduler.normalLaneSize(), c.laneSize);
        EXPECT_EQ(scheduler.normalHead(), c.head);
        // Emptiness depends on what is left to serve, not on the lane size, which is 35 in two of
        // the drained cases.
        EXPECT_EQ(scheduler.isEmpty(), c.taken == c.enqueued);
        if (c.taken < c.enqueued) {
            EXPECT_EQ(scheduler.next(), c.taken);  // order survives compaction
        }
    }
}

TEST(CommandScheduler, InterleavedEnqueueAndTakeKeepsOrderAndBoundsTheLane) {
    // Elements that cannot be copied make next and the compaction move them.
    CommandScheduler<std::unique_ptr<int>> scheduler;  // move-only elements
    int nextIn = 0;
    int nextOut = 0;
    for (int round = 0; round < 1000; ++round) {
        for (int i = 0; i < 3; ++i) {
            scheduler.enqueue(std::make_unique<int>(nextIn++));
        }
        for (int i = 0; i < 3; ++i) {
            auto element = scheduler.next();
            ASSERT_TRUE(element.has_value());
            ASSERT_EQ(**element, nextOut++);
        }
        ASSERT_TRUE(scheduler.isEmpty());
        // Without compaction the lane would reach 3000. After 21 rounds it holds 63 served
        // elements; round 22 grows it to 66, and the 65th take cuts it to 1.
        ASSERT_LE(scheduler.normalLaneSize(), 130u);
    }
}

}  // namespace
}  // namespace lumetra
