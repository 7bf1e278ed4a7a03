/*
 * Checks the pure choice functions behind the automatic direction: weights for cameras and looks,
 * picks made from those weights, and the next camera move. Randomness comes in as a draw function,
 * so a constant draw makes each pick predictable. Weights are compared with worked values first,
 * and the picks then rely on them. A weight of zero takes a candidate out, and when nothing has
 * weight the pick gives no result.
 */
#include "LiveStack/AutoSmartChoreography.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace lumetra {
namespace {

namespace AC = AutoSmartChoreography;

// The value is captured by copy, so the returned function stays valid after this call and gives
// the same draw each time.
AutoSmartDraw fixed(double r) {
    return [r] { return r; };
}

TEST(AutoSmartChoreography, CameraWeightsAndPicks) {
    // Fields left out keep their default values, so each candidate shows one reason for its
    // weight: current, previous, cooling down or paused.
    const std::vector<AutoSmartCameraCandidate> candidates = {
        {.identity = "A", .isCurrent = true, .isOnline = true},
        {.identity = "B", .wasPrevious = true, .isOnline = true},
        {.identity = "C", .isOnline = true, .cooldown = 1},
        {.identity = "D", .isOnline = true, .isPaused = true},
    };
    const std::vector<double> weights = {0, 0.35, 0.72, 0};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        EXPECT_NEAR(AC::cameraWeight(candidates[i]), weights[i], 1e-12) << candidates[i].identity;
    }
    // r is drawn from [0, 1.07): B below 0.35, C above.
    EXPECT_EQ(AC::pickCamera(candidates, fixed(0.30 / 1.07)), "B");
    // A draw is scaled by the total, 0.35 + 0.72 = 1.07. So 0.34 / 1.07 lands at 0.34, inside B's
    // share, and 0.36 / 1.07 just past it, in C's. A and D weigh nothing and take no share.
    EXPECT_EQ(AC::pickCamera(candidates, fixed(0.34 / 1.07)), "B");
    EXPECT_EQ(AC::pickCamera(candidates, fixed(0.36 / 1.07)), "C");
    EXPECT_EQ(AC::pickCamera(candidates, fixed(0.999)), "C");

    // Cooldowns of 4 and 9 weigh the same, so 0.15 is a floor: a long cooldown makes a camera
    // unlikely but does not rule it out.
    for (int cooldown : {4, 9}) {
        EXPECT_NEAR(AC::cameraWeight({.identity = "E", .isOnline = true, .cooldown = cooldown}),
                    0.15, 1e-12);
    }
    // Offline, stale and unpinned dynamic cameras weigh nothing.
    EXPECT_EQ(AC::cameraWeight({.identity = "F", .isOnline = false}), 0);
    EXPECT_EQ(AC::cameraWeight({.identity = "G", .isOnline = true, .isDynamicIdle = true}), 0);
}

TEST(AutoSmartChoreography, LookWeightsFollowEnergyCostMaskAndCooldown) {
    struct Case {
        std::string id;
        PerformanceCost cost;
        bool mask;
        int cooldown;
        double weight;
    };
    const std::vector<Case> cases = {
        {"bloom", PerformanceCost::low, false, 0, 0.9525},
        {"kaleidoscope", PerformanceCost::medium, false, 0, 0.3649},
        {"person-blur", PerformanceCost::medium, true, 0, 0.4399},
        {"thermal", PerformanceCost::high, false, 3, 0.167},
    };
    for (const auto& c : cases) {
        const AutoSmartLookCandidate candidate{
            .metadata = AC::metadata(c.id, AutoSmartLookKind::style, c.cost, c.mask),
            .cooldown = c.cooldown};
        // The weights to four places.
        EXPECT_NEAR(AC::lookWeight(candidate, 0.3, 0.6, 0.4), c.weight, 6e-5) << c.id;
    }
    // From energy 0.55 on, a bold look competes on intensity alone.
    const auto kaleidoscope =
        AC::metadata("kaleidoscope", AutoSmartLookKind::style, PerformanceCost::low, false);
    // The copy differs in the bold flag alone, so any difference in weight comes from that flag:
    // none at 0.55 and above, a lower weight for the bold look at 0.54.
    auto plain = kaleidoscope;
    plain.isBold = false;
    for (double energy : {0.55, 0.8}) {
        EXPECT_DOUBLE_EQ(AC::lookWeight({.metadata = kaleidoscope}, energy, 0.6, 0.4),
                         AC::lookWeight({.metadata = plain}, energy, 0.6, 0.4));
    }
    EXPECT_LT(AC::lookWeight({.metadata = kaleidoscope}, 0.54, 0.6, 0.4),
              AC::lookWeight({.metadata = plain}, 0.54, 0.6, 0.4));
    // The cooldown floor is 0.08.
    const auto bloom = AC::metadata("bloom", AutoSmartLookKind::style, PerformanceCost::low, false);
    for (int cooldown : {4, 10}) {
        EXPECT_NEAR(AC::lookWeight({.metadata = bloom, .cooldown = cooldown}, 0.3, 0.6, 0.4),
                    0.9525 * 0.08, 1e-4);
    }
    // The look on now is never picked again at once.
    EXPECT_EQ(AC::lookWeight({.metadata = bloom, .isCurrent = true}, 0.3, 0.6, 0.4), 0);
}

TEST(AutoSmartChoreography, LookTableDefaultsAndCost) {
    struct Case {
        std::string id;
        AutoSmartLookKind kind;
        PerformanceCost cost;
        bool mask;
        double intensity;
        double cpuCost;
        bool bold;
    };
    // Low, medium and high cost read as 0.2, 0.5 and 1.0. With a person mask, low rises to 0.42
    // while high stays at 1.0. An unknown style gets the middle intensity, 0.5, and the media clip
    // gets 0.65.
    const std::vector<Case> cases = {
        {"viz-vortex-scanner", AutoSmartLookKind::style, PerformanceCost::low, false, 0.7, 0.2,
         false},
        {"media-clip-1234abcd", AutoSmartLookKind::visualizer, PerformanceCost::medium, false, 0.65,
         0.5, false},
        {"no-such-style", AutoSmartLookKind::style, PerformanceCost::medium, false, 0.5, 0.5,
         false},
        {"person-darken", AutoSmartLookKind::style, PerformanceCost::high, true, 0.56, 1.0, false},
        {"strobe", AutoSmartLookKind::style, PerformanceCost::low, false, 0.95, 0.2, true},
        {"beat-zoom-punch", AutoSmartLookKind::style, PerformanceCost::low, true, 0.74, 0.42, true},
    };
    for (const auto& c : cases) {
        const auto m = AC::metadata(c.id, c.kind, c.cost, c.mask);
        EXPECT_EQ(m.id, c.id);
        EXPECT_EQ(m.kind, c.kind);
        EXPECT_DOUBLE_EQ(m.intensity, c.intensity) << c.id;
        EXPECT_DOUBLE_EQ(m.cpuCost, c.cpuCost) << c.id;
        EXPECT_EQ(m.isBold, c.bold) << c.id;
        EXPECT_EQ(m.usesPersonMask, c.mask) << c.id;
    }
}

TEST(AutoSmartChoreography, MovesNeverRepeatAndNeedZoom) {
    for (int previous = 0; previous <= 4; ++previous) {
        std::set<int> seen;
        // The draws are spread so that each remaining move is hit at least once: four moves when
        // there was none before, otherwise the three that are not a repeat.
        for (double r : {0.0, 0.2, 0.3, 0.45, 0.6, 0.8, 0.99}) {
            const int move = AC::pickMove(previous, true, fixed(r));
            EXPECT_NE(move, previous);
            EXPECT_GE(move, 1);
            EXPECT_LE(move, 4);
            seen.insert(move);
        }
        EXPECT_EQ(seen.size(), previous == 0 ? 4u : 3u) << previous;
        // Without zoom the answer is 0, which means no move and lies outside the 1 to 4 range.
        EXPECT_EQ(AC::pickMove(previous, false, fixed(0.5)), 0);
    }
    // After move 3 the choices are 1, 2 and 4, and 0.7 falls in the last third.
    EXPECT_EQ(AC::pickMove(3, true, fixed(0.7)), 4);
}

TEST(AutoSmartChoreography, NothingWeighsGivesNone) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto draw = fixed(0.5);
    EXPECT_EQ(AC::weightedPick(std::vector<std::pair<std::string, double>>{}, draw), std::nullopt);
    // Zero, negative, NaN and infinite weights all count as nothing, so no candidate is left.
    EXPECT_EQ(AC::weightedPick(
                  std::vector<std::pair<std::string, double>>{
                      {"a", 0}, {"b", -1}, {"c", nan}, {"d", inf}},
                  draw),
              std::nullopt);
    // The NaN entry must not spoil the total: c is still found, even with a draw close to 1.
    EXPECT_EQ(AC::weightedPick(
                  std::vector<std::pair<std::string, double>>{{"a", 0}, {"b", nan}, {"c", 2}},
                  fixed(0.99)),
              "c");
    EXPECT_EQ(AC::pickCamera({}, draw), std::nullopt);
    // There are candidates here, but the current and the offline camera both weigh zero, which has
    // to end like an empty list.
    EXPECT_EQ(AC::pickCamera({{.identity = "A", .isCurrent = true, .isOnline = true},
                              {.identity = "B", .isOnline = false}},
                             draw),
              std::nullopt);
    EXPECT_EQ(AC::pickLook({}, 0.3, 0.6, 0.4, draw), std::nullopt);
    const auto bloom = AC::metadata("bloom", AutoSmartLookKind::style, PerformanceCost::low, false);
    EXPECT_EQ(AC::pickLook({{.metadata = bloom, .isCurrent = true}}, 0.3, 0.6, 0.4, draw),
              std::nullopt);
}

}  // namespace
}  // namespace lumetra
