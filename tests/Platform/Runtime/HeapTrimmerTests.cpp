/*
 * Drives a HeapTrimmer without a real clock or thread: Rig supplies parts that only record what
 * they are given, and the test fires the timer and empties the queue by hand. That way the state
 * between a tick, its queued work and the trim can be checked.
 */
#include "Platform/Runtime/HeapTrimmer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace lumetra {
namespace {

// A timer fired by hand and a queue run by hand.
struct Rig {
    std::function<void()> timer;
    double interval = 0;
    bool cancelled = false;
    std::vector<std::function<void()>> queued;
    int trims = 0;

    // The lambdas hold this, so the rig must outlive the trimmer and the work it queued.
    HeapTrimmer::Parts parts() {
        HeapTrimmer::Parts p;
        p.schedule = [this](double seconds, std::function<void()> run) {
            interval = seconds;
            timer = std::move(run);
            return std::function<void()>([this] { cancelled = true; });
        };
        p.hop = [this](std::function<void()> work) { queued.push_back(std::move(work)); };
        p.trim = [this] { ++trims; };
        return p;
    }
    void runQueue() {
        // Moved out first, so work queued during the run waits for the next call instead of
        // changing the vector being walked.
        auto work = std::move(queued);
        queued.clear();
        for (auto& w : work) {
            w();
        }
    }
};

TEST(HeapTrimmer, EachTickTrimsOffTheMainThreadAndOneInFlightHoldsBackTheNext) {
    Rig rig;
    auto trimmer = std::make_unique<HeapTrimmer>(rig.parts());
    EXPECT_EQ(rig.interval, 30);
    ASSERT_TRUE(rig.timer);
    rig.timer();
    EXPECT_EQ(rig.trims, 0) << "the tick itself only hands the trim over";
    ASSERT_EQ(rig.queued.size(), 1u);
    rig.timer();
    rig.timer();
    EXPECT_EQ(rig.queued.size(), 1u) << "ticks while a trim waits or runs add none";
    rig.runQueue();
    EXPECT_EQ(rig.trims, 1);
    rig.timer();
    rig.runQueue();
    EXPECT_EQ(rig.trims, 2);
    // Four ticks so far, but the two held back do not count.
    EXPECT_EQ(trimmer->trimsStarted(), 2u);

    // Gone with a trim still queued: the timer stops and the trim still runs safely.
    rig.timer();
    trimmer.reset();
    EXPECT_TRUE(rig.cancelled);
    rig.runQueue();
    EXPECT_EQ(rig.trims, 3);
}

}  // namespace
}  // namespace lumetra
