#include "Media/AnimatedImageBudget.h"
#include "Media/AnimatedImageDecoder.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

constexpr std::int64_t MiB = 1 << 20;

TEST(AnimatedImageBudget, GrantsWhatIsLeftButNeverLessThanEightMiB) {
    AnimatedImageBudget budget(AnimatedImageBudget::sharedTotal);
    const UUID first = UUID::random(), second = UUID::random(), third = UUID::random();
    EXPECT_EQ(budget.reserve(first, 256 * MiB), 256 * MiB);
    EXPECT_EQ(budget.reserve(second, 256 * MiB), 128 * MiB);
    EXPECT_EQ(budget.reserve(third, 256 * MiB), 8 * MiB);
    // The reservations add up to more than the total: the budget never refuses.
    EXPECT_EQ(budget.reservation(third), 8 * MiB);

    // Reserving again replaces the owner's own reservation instead of adding to it: what the
    // others hold (256 + 8) leaves 120.
    EXPECT_EQ(budget.reserve(second, 256 * MiB), 120 * MiB);
    budget.release(first);
    EXPECT_EQ(budget.reservation(first), 0);
    EXPECT_EQ(budget.reserve(third, 256 * MiB), 256 * MiB);

    // A small request keeps the 8 MiB floor as its reservation but is told only what it asked.
    const UUID small = UUID::random();
    EXPECT_EQ(budget.reserve(small, MiB), MiB);
    EXPECT_EQ(budget.reservation(small), 8 * MiB);
    EXPECT_EQ(budget.reserve(small, 0), 1);
}

TEST(AnimatedImageDecoderPlan, ShrinksThenThinsFramesToFitTheBudget) {
    using Plan = AnimatedImageDecoder::Plan;
    struct Case {
        int frames, width, height;
        std::int64_t budget;
        Plan expected;
    };
    const Case cases[] = {
        {100, 2000, 1000, 256 * MiB, {982, 491, 1, 100}},
        {600, 1920, 1080, 256 * MiB, {401, 226, 1, 600}},
        {3000, 800, 800, 256 * MiB, {192, 192, 2, 1500}},
        {600, 1920, 1080, 8 * MiB, {192, 108, 6, 100}},
        // Small animations keep their size; the long side is capped at 1920.
        {10, 320, 240, 256 * MiB, {320, 240, 1, 10}},
        {1, 4000, 1000, 256 * MiB, {1920, 480, 1, 1}},
        // Degenerate inputs count as one frame of 1 × 1.
        {0, 0, -5, 256 * MiB, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        const Plan plan = AnimatedImageDecoder::plan(c.frames, c.width, c.height, c.budget);
        EXPECT_EQ(plan, c.expected)
            << c.frames << " frames of " << c.width << " × " << c.height << ": got " << plan.width
            << " × " << plan.height << " stride " << plan.stride << " max " << plan.maxFrames;
        if (plan.stride > 1) {
            EXPECT_LE(std::int64_t(plan.maxFrames) * plan.width * plan.height * 4, c.budget);
        }
    }
}

}  // namespace
}  // namespace lumetra
