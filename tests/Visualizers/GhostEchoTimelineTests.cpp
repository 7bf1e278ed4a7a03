#include "Visualizers/GhostEchoTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using Settings = GhostEchoTimeline::Settings;

// A frame with a mask: advance, and capture whenever a slot is given.
struct MaskedFrames {
    GhostEchoTimeline timeline;
    Settings settings;
    double time = 100;

    MaskedFrames() { timeline.restart(GhostEchoTimeline::capacity); }

    std::optional<int> frame(double step = 1.0 / 60.0) {
        time += step;
        timeline.advance(time, settings);
        auto slot = timeline.captureSlot(settings);
        if (slot) {
            timeline.captured(*slot);
        }
        return slot;
    }
};

TEST(GhostEchoTimelineTest, AtLifetime45AndInterval035TwelveGhostsLiveAndTheOldestIsRecycled) {
    MaskedFrames run;
    std::size_t most = 0;
    int recycled = 0;
    for (int i = 0; i < 60 * 12; ++i) {
        const auto before = run.timeline.ghosts();
        auto slot = run.frame();
        most = std::max(most, run.timeline.ghosts().size());
        ASSERT_LE(run.timeline.ghosts().size(), 12u);
        if (slot && before.size() == 12) {
            // Every slot was held: the capture took the oldest ghost's texture.
            EXPECT_EQ(*slot, before.front().slot) << "frame " << i;
            EXPECT_LT(before.front().age, run.settings.ghostLifetime)
                << "the oldest goes before its lifetime is out";
            ++recycled;
        }
    }
    EXPECT_EQ(most, 12u);
    EXPECT_GT(recycled, 5);
    // The newest ghost is always the last, with the hue index after the one before it.
    const auto& ghosts = run.timeline.ghosts();
    for (std::size_t i = 1; i < ghosts.size(); ++i) {
        EXPECT_EQ(ghosts[i].hueIndex, (ghosts[i - 1].hueIndex + 1) % 12);
        EXPECT_LT(ghosts[i].age, ghosts[i - 1].age);
    }
}

TEST(GhostEchoTimelineTest, CapturesOnceTheTimerReachesTheIntervalAndDropsTheRemainder) {
    MaskedFrames run;
    run.settings.captureInterval = 0.3;
    // 1/60 s steps: the first capture is on the 18th frame (0.3 s) or, rounding, the 19th.
    int first = -1;
    for (int i = 1; i <= 40 && first < 0; ++i) {
        if (run.frame()) {
            first = i;
        }
    }
    EXPECT_TRUE(first == 18 || first == 19) << first;
    EXPECT_EQ(run.timeline.captureTimer(), 0);
    // A 0.45 s step captures at once; the 0.15 s beyond the interval are not carried over.
    EXPECT_TRUE(run.frame(0.45));
    EXPECT_EQ(run.timeline.captureTimer(), 0);
    EXPECT_FALSE(run.frame(0.2));
}

TEST(GhostEchoTimelineTest, GhostsAgeDriftShrinkAndFadeToTheirFloor) {
    MaskedFrames run;
    run.settings.captureInterval = 0.05;
    run.settings.shrinkRate = 0.3;
    run.settings.maskOpacityFloor = 0.25;
    run.settings.brightness = 0.8;
    run.settings.ghostLifetime = 4;
    // The first frame with a mask steps 1/60 s; the second captures.
    run.frame(0.05);
    run.frame(0.05);
    ASSERT_EQ(run.timeline.ghosts().size(), 1u);
    run.settings.captureInterval = 100;
    for (int i = 0; i < 20; ++i) {
        run.frame(0.1);
    }
    const GhostEchoTimeline::Ghost& ghost = run.timeline.ghosts().front();
    EXPECT_NEAR(ghost.age, 2.0, 1e-9);
    EXPECT_NEAR(ghost.offset[0], 60, 1e-3) << "30 pixels a second to the right";
    EXPECT_NEAR(ghost.offset[1], -20, 1e-3) << "Drift Y −10 moves it up 10 pixels a second";
    EXPECT_NEAR(ghost.scale, 0.4, 1e-6);
    auto records = run.timeline.records(run.settings);
    // Half its life gone: half-way from Brightness to Opacity Floor × Brightness.
    EXPECT_NEAR(records[0].alpha, (0.5 * 0.75 + 0.25) * 0.8, 1e-6);
    EXPECT_EQ(records[0].drawn, 1);
    EXPECT_EQ(records[1].drawn, 0);
    EXPECT_EQ(records[1].alpha, 0);
    for (int i = 0; i < 12; ++i) {
        run.frame(0.1);
    }
    EXPECT_NEAR(run.timeline.ghosts().front().scale, 0.05f, 1e-7) << "the least scale after 3.2 s";
    EXPECT_NEAR(run.timeline.records(run.settings)[0].alpha, (0.2 * 0.75 + 0.25) * 0.8, 1e-6);
    for (int i = 0; i < 9; ++i) {
        run.frame(0.1);
    }
    EXPECT_TRUE(run.timeline.ghosts().empty()) << "dropped once older than its lifetime";
}

TEST(GhostEchoTimelineTest, TimeBackwardsAgesNothingAndAGapAgesAtMostHalfASecond) {
    MaskedFrames run;
    run.settings.captureInterval = 0.01;
    run.frame();
    run.settings.captureInterval = 100;
    double age = run.timeline.ghosts().front().age;
    EXPECT_EQ(run.timeline.advance(run.time - 1, run.settings), 0);
    EXPECT_EQ(run.timeline.ghosts().front().age, age);
    EXPECT_EQ(run.timeline.advance(run.time + 3, run.settings), 0.5);
    EXPECT_EQ(run.timeline.advance(std::numeric_limits<double>::quiet_NaN(), run.settings), 0);
}

TEST(GhostEchoTimelineTest, FragmentSlotsTakeTheGhostsOldestFirstThenThePoolThenTheFirstGhost) {
    GhostEchoTimeline timeline;
    timeline.restart(5);
    Settings settings;
    settings.captureInterval = 0.01;
    double time = 10;
    for (int i = 0; i < 3; ++i) {
        time += 0.02;
        timeline.advance(time, settings);
        timeline.captured(*timeline.captureSlot(settings));
    }
    // Ghosts hold slots 0, 1 and 2, the oldest in 0.
    EXPECT_EQ(timeline.textureSlots(), (std::array<int, 12>{0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0}));
    GhostEchoTimeline empty;
    empty.restart(12);
    EXPECT_EQ(empty.textureSlots()[0], -1);
}

}  // namespace
}  // namespace lumetra
