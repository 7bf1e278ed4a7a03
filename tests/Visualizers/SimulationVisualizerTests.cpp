// The simulations against C++ references of their steps, and their bounded step counts.

#include "Platform/GPU/PassCounts.h"
#include "TestSupport/GPUTestSupport.h"
#include "Visualizers/ComputeVisualizerHarness.h"
#include "Visualizers/ReactionDiffusionVisualizer.h"
#include "Visualizers/SmoothLifeVisualizer.h"
#include "Visualizers/WaveLatticeVisualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra::testing {
namespace {

// What a half-float texel keeps of a value.
float half(float v) {
    // The round trip through _Float16 gives the reference the same rounding a stored texel has.
    // Without it the reference would carry extra precision from step to step and part from the GPU
    // state.
    return float(_Float16(v));
}

// In C++, % keeps the sign of its left side, so size is added before the second reduction.
// wrap(-1, 45) goes -1, 44, 44, and wrap(45, 45) gives 0. The size must be above 0.
int wrap(int v, int size) {
    return ((v % size) + size) % size;
}

// NaN is tested first because it fails both comparisons in std::clamp and would come out
// unchanged. Infinities need no such test and end at 0 or 1.
float sanitized(float v) {
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

// One reaction-diffusion step with the defaults (feed 0.055, kill 0.062, diffusion 1 and 0.5,
// step 1), as the GPU runs it on an RG16F pair.
StateImage reactionDiffusionStep(const StateImage& s) {
    // Reads go to s and writes to next, so a cell already stepped never feeds into its neighbours
    // within the same step.
    StateImage next = s;
    auto at = [&](int x, int y, int c) { return s.at(wrap(x, s.width), wrap(y, s.height), c); };
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            float lap[2];
            for (int c = 0; c < 2; ++c) {
                // The weights sum to -1 + 4 × 0.2 + 4 × 0.05 = 0, so an even field has no
                // diffusion, and only differences between neighbours move it.
                lap[c] =
                    -at(x, y, c) +
                    0.2f * (at(x, y - 1, c) + at(x, y + 1, c) + at(x + 1, y, c) + at(x - 1, y, c)) +
                    0.05f * (at(x + 1, y - 1, c) + at(x - 1, y - 1, c) + at(x + 1, y + 1, c) +
                             at(x - 1, y + 1, c));
            }
            float a = at(x, y, 0), b = at(x, y, 1);
            float reaction = a * b * b;
            // Worked for a cell deep in the seed disc, a = b = 1 with flat surroundings: the
            // reaction is 1, a2 = 1 - 1 + 0 = 0 and b2 = 1 + 1 - 0.117 = 1.883, which sanitized
            // cuts to 1. A cell at a = 1, b = 0 with equal neighbours stays as it is.
            float a2 = a + 1.0f * (1.0f * lap[0] - reaction + 0.055f * (1 - a));
            float b2 = b + 1.0f * (0.5f * lap[1] + reaction - (0.062f + 0.055f) * b);
            // The two channels are interleaved, so a cell's a lies at an even index and its b at
            // the odd one after it. The sum over moved in the test below relies on this.
            std::size_t i = (std::size_t(y) * std::size_t(s.width) + std::size_t(x)) * 2;
            next.values[i] = half(sanitized(a2));
            next.values[i + 1] = half(sanitized(b2));
        }
    }
    return next;
}

// The first half checks the shape of the seed itself. The second starts the reference from a seed
// read back from the GPU, so that only the steps are compared and not the way the seed is made.
TEST(ReactionDiffusionTest, SeedsADiscOfBAndGrowsAsTheReferenceStepDoes) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    {
        ReactionDiffusionVisualizer v;
        // A step of 0 leaves the seed as it is.
        setParameter(v, "dt", 0);
        FrameFeeder feeder(v, {0, 0, 1920, 1080});
        feeder.render({});
        StateImage seed = readTexture(*v.currentState(), 2);
        ASSERT_EQ(seed.width, 960);
        ASSERT_EQ(seed.height, 540);
        // The window reaches at least 29 cells from the centre (480, 270) in each direction, so it
        // holds the whole disc and a margin of noise around it.
        for (int y = 240; y < 300; ++y) {
            for (int x = 450; x < 510; ++x) {
                double r = std::hypot(x - 480.0, y - 270.0);
                EXPECT_EQ(seed.at(x, y, 0), 1.0f);
                if (r < 21.6) {
                    ASSERT_EQ(seed.at(x, y, 1), 1.0f)
                        << "inside the disc of 21.6 cells " << x << ", " << y;
                } else {
                    ASSERT_LT(seed.at(x, y, 1), 0.041f)
                        << "the noise floor outside " << x << ", " << y;
                }
            }
        }
    }

    ReactionDiffusionVisualizer v;
    setParameter(v, "dt", 0);
    // Wider than high and not a power of two, so that a wrong wrap at an edge shows.
    FrameFeeder feeder(v, {0, 0, 256, 144});
    // This frame creates the seed while dt is still 0. The state read after it is the common
    // starting point of both sides.
    feeder.render({});
    StateImage expected = readTexture(*v.currentState(), 2);
    setParameter(v, "dt", 1);
    // Taken after the seeding frame, so that ticks run at dt 0 are not replayed by the reference
    // at its fixed step of 1.
    std::int64_t ticksBefore = v.ticksRun();
    for (int frame = 0; frame < 3; ++frame) {
        feeder.render({});
    }
    // Eight steps a tick.
    for (std::int64_t step = 0; step < (v.ticksRun() - ticksBefore) * 8; ++step) {
        expected = reactionDiffusionStep(expected);
    }
    StateImage got = readTexture(*v.currentState(), 2);
    double largest = 0, moved = 0;
    for (std::size_t i = 0; i < got.values.size(); ++i) {
        largest = std::max(largest, double(std::abs(got.values[i] - expected.values[i])));
        // Sums the distance from the resting state, a = 1 at even indices and b = 0 at odd ones. A
        // pattern that died out would match on both sides and pass the first check, but it fails
        // this one.
        moved += std::abs(expected.values[i] - (i % 2 ? 0.0f : 1.0f));
    }
    EXPECT_LT(largest, 0.01) << "the pattern grown on the GPU is the reference's";
    EXPECT_GT(moved, 50) << "and it did grow";
}

// One SmoothLife step with the defaults, as the GPU runs it on an R16F texture.
StateImage smoothLifeStep(const StateImage& s) {
    const float innerR = 4, outerR = 12, smoothness = 0.028f;
    auto sigmoid = [&](float x, float c) {
        // A logistic curve that is 0.5 at c. With smoothness 0.028, x = c + 0.028 gives 1 / (1 +
        // e^-4) ≈ 0.98, so the change is nearly complete within one smoothness to either side. The
        // lower bound keeps the divisor above 0.
        return 1 / (1 + std::exp(-(x - c) * 4 / std::max(smoothness, 0.0001f)));
    };
    auto interval = [&](float x, float lo, float hi) {
        // Close to 1 between lo and hi and close to 0 outside, with both flanks soft.
        return sigmoid(x, lo) * (1 - sigmoid(x, hi));
    };
    StateImage next = s;
    int reach = int(std::ceil(outerR));
    for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
            float innerSum = 0, outerSum = 0;
            int innerCount = 0, outerCount = 0;
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    float r2 = float(dx * dx + dy * dy);
                    if (r2 > outerR * outerR) {
                        continue;
                    }
                    // On 16 × 16 cells the 25 cells of reach are wider than the grid, so some
                    // cells are met twice: dx = -8 and dx = 8 land on the same one. Each meeting
                    // counts in the sum and in the count.
                    float v = s.at(wrap(x + dx, s.width), wrap(y + dy, s.height), 0);
                    // The inner disc takes r² up to 16, the centre cell included. The ring takes
                    // the rest up to 144, so no cell offset falls in both.
                    if (r2 <= innerR * innerR) {
                        innerSum += v;
                        ++innerCount;
                    } else {
                        outerSum += v;
                        ++outerCount;
                    }
                }
            }
            float inner = innerCount ? innerSum / float(innerCount) : 0;
            float outer = outerCount ? outerSum / float(outerCount) : 0;
            float aliveness = sigmoid(inner, 0.5f);
            float born = interval(outer, 0.278f, 0.365f);
            float survives = interval(outer, 0.267f, 0.445f);
            // Aliveness blends from the birth rule to the wider survival rule. At an outer mean of
            // 0.4, born is about 0.007 and survives about 0.998, so a dead cell stays dead while a
            // live one lives on.
            next.values[std::size_t(y) * std::size_t(s.width) + std::size_t(x)] =
                half(std::clamp(born + (survives - born) * aliveness, 0.0f, 1.0f));
        }
    }
    return next;
}

TEST(SmoothLifeTest, AStepMatchesTheReferenceOnSixteenBySixteenCellsAndAcrossUnevenEdges) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    // 16 × 16 cells, then 45 × 27: the neighbourhood wraps over edges that are not a power of two.
    for (Rect extent : {Rect{0, 0, 32, 32}, Rect{0, 0, 90, 54}}) {
        SmoothLifeVisualizer v;
        // Alive cells around the default rules' intervals, so that cells are born, live and die.
        setParameter(v, "randomSeedRate", 0);
        FrameFeeder feeder(v, extent);
        feeder.render({});
        StateImage first = readTexture(*v.currentState(), 1);
        ASSERT_EQ(first.width, int(extent.width / 2));
        // The second frame steps once and injects nothing (every third frame does).
        feeder.render({});
        StateImage got = readTexture(*v.currentState(), 1);
        StateImage expected = smoothLifeStep(first);
        for (std::size_t i = 0; i < got.values.size(); ++i) {
            ASSERT_NEAR(got.values[i], expected.values[i], 2e-3)
                << "cell " << i % std::size_t(got.width) << ", " << i / std::size_t(got.width)
                << " of " << got.width << " × " << got.height;
        }
    }
}

TEST(SmoothLifeTest, StepsAreTheRoundedSubStepsBoundedToTheirRangeAndOneMoreOnStrongBeats) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double subSteps;
        double beatBoost;
        double pulse;
        int steps;
    };
    // 2.5 rounds up to 3, 0.4 rounds to 0 and is raised to 1, and 1e9 stops at 4. In the last
    // three cases boost × pulse is 0.6, 0.5 and 2: the first and last expect one step more,
    // exactly 0.5 expects none, and the last shows that the extra step may pass the bound of 4.
    for (const Case& c : {Case{2.5, 0, 0, 3}, Case{1.4, 0, 0, 1}, Case{0.4, 0, 0, 1},
                          Case{1e9, 0, 0, 4}, Case{nan, 0, 0, 1}, Case{-3, 0, 0, 1},
                          Case{1, 2, 0.3, 2}, Case{1, 1, 0.5, 1}, Case{4, 2, 1, 5}}) {
        SmoothLifeVisualizer v;
        setParameter(v, "subSteps", c.subSteps);
        setParameter(v, "beatBoost", c.beatBoost);
        FrameFeeder feeder(v, {0, 0, 16, 16});
        FrameInput in;
        in.beatPulse = c.pulse;
        feeder.render(in);
        EXPECT_EQ(v.stepsLastFrame(), c.steps)
            << c.subSteps << " sub-steps, boost " << c.beatBoost << " at pulse " << c.pulse;
    }
}

// The dispatches of a fresh instance's first frame (two ticks at 1/60 s).
std::uint64_t firstFrameDispatches(ComputeVisualizer& v) {
    FrameFeeder feeder(v, {0, 0, 16, 16});
    // Taken after the feeder is built, so that the difference holds only what rendering the frame
    // dispatches.
    PassCounts before = PassCounts::current();
    feeder.render({});
    return (PassCounts::current() - before).dispatches;
}

TEST(SimulationStepsTest, SubStepsAreBoundedWhereUsedAndANumberThatIsNotOneCountsAsOne) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        // A factory rather than an instance, because each measurement needs a visualizer that has
        // not yet rendered its first frame.
        std::function<std::shared_ptr<ComputeVisualizer>()> make;
        double top;
    };
    for (const Case& c :
         {Case{"reaction-diffusion", [] { return std::make_shared<ReactionDiffusionVisualizer>(); },
               20},
          Case{"wave lattice", [] { return std::make_shared<WaveLatticeVisualizer>(); }, 6}}) {
        auto dispatchesWith = [&](double subSteps) {
            auto v = c.make();
            setParameter(*v, "subSteps", subSteps);
            return firstFrameDispatches(*v);
        };
        std::uint64_t atTop = dispatchesWith(c.top);
        std::uint64_t atOne = dispatchesWith(1);
        // Subtracting the two counts cancels the dispatches that do not depend on the sub-steps.
        // What remains is one dispatch per extra sub-step and tick: 2 × 19 = 38 for a top of 20
        // and 2 × 5 = 10 for a top of 6.
        EXPECT_EQ(atTop - atOne, 2 * (std::uint64_t(c.top) - 1)) << c.what << ": two ticks";
        EXPECT_EQ(dispatchesWith(1e9), atTop) << c.what << ": no more than the top of the range";
        EXPECT_EQ(dispatchesWith(std::numeric_limits<double>::infinity()), atTop) << c.what;
        EXPECT_EQ(dispatchesWith(nan), atOne) << c.what << ": not a number counts as one";
    }
}

TEST(WaveLatticeTest, ALatticeAtRestShowsTheRestColourWithItsLargestChannelAsAlpha) {
    LUMETRA_REQUIRE_GPU();
    GPUWork work;
    WaveLatticeVisualizer v;
    FrameFeeder feeder(v, {0, 0, 64, 36});
    feeder.render({});
    StateImage output = readOutput(v);
    for (int y = 0; y < output.height; ++y) {
        for (int x = 0; x < output.width; ++x) {
            // (0.05, 0.05, 0.08) × brightness 1.5, not premultiplied.
            ASSERT_NEAR(output.at(x, y, 0), 0.075f, 1e-3);
            ASSERT_NEAR(output.at(x, y, 2), 0.12f, 1e-3);
            // Alpha equals the largest channel, blue. Had the colour been multiplied by it, blue
            // would read 0.12 × 0.12 = 0.0144 and the check above would fail.
            ASSERT_NEAR(output.at(x, y, 3), 0.12f, 1e-3) << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace lumetra::testing
