/*
 * Runs control ramps against a manual queue and its clock, and checks the values they write, the
 * steps they report and when ticking stops. A glide seeds the value map, adds a ramp and starts
 * the ticker. As queue.advance() moves time on, each step writes through the apply callback and
 * reports its paths through the step callback. The tests then compare the map and the recorded
 * steps with values worked out by hand.
 */
#include "Control/ControlRampDriver.h"

#include "Platform/Runtime/ManualMainQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

namespace lumetra {
namespace {

using ::testing::ElementsAre;
using Curve = ControlRamp::Curve;

class RampDriverTest : public ::testing::Test {
protected:
    // Declared before the driver, which is built from this queue and its clock: members are
    // constructed in this order and destroyed in reverse.
    ManualMainQueue queue;
    ControlRampDriver driver{queue, queue.clock()};
    std::map<std::string, double> values;
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> steps;

    void SetUp() override {
        queue.adoptCurrentThread();
        // Returning false tells the driver that the path no longer resolves, so a test drops a
        // ramp by erasing its map entry.
        driver.setApply([this](const std::string& path, double value) {
            auto found = values.find(path);
            if (found == values.end()) {
                return false;
            }
            found->second = value;
            return true;
        });
        driver.setOnStep([this](const auto& stepped, const auto& finished) {
            steps.emplace_back(stepped, finished);
        });
    }

    void glide(const std::string& path, double start, double target, std::int64_t ms,
               Curve curve = Curve::linear) {
        // The entry has to exist before the first step, since the apply callback refuses a path
        // that is not in the map.
        values[path] = start;
        driver.add(path, {start, target, driver.now(), ControlRamp{ms, curve}});
        driver.startTickerIfNeeded();
    }
};

TEST_F(RampDriverTest, ALinearGlideIsHalfWayAtHalfTimeExactAtItsEndAndThenGone) {
    glide("visual.bands.gain", 0, 1, 1000);
    // The extra microsecond makes sure the step at 0.5 s has run despite rounding; the value is
    // that of the step, hence the tight tolerance below.
    queue.advance(0.5 + 1e-6);
    EXPECT_NEAR(values["visual.bands.gain"], 0.5, 1e-9);
    queue.advance(0.49);
    EXPECT_LT(values["visual.bands.gain"], 1);
    // The first step at or after 1000 ms; on the virtual clock the 60th step may fall a hair
    // short of it, so two more steps.
    queue.advance(0.03);
    EXPECT_EQ(values["visual.bands.gain"], 1);
    EXPECT_TRUE(driver.active().empty());
    EXPECT_FALSE(driver.isTicking());
    EXPECT_THAT(steps.back().first, ElementsAre("visual.bands.gain"));
    EXPECT_THAT(steps.back().second, ElementsAre("visual.bands.gain"));
    const auto count = steps.size();
    queue.advance(1);
    EXPECT_EQ(steps.size(), count) << "a ticker runs while idle";
}

TEST_F(RampDriverTest, TheCurvesShapeTheWay) {
    struct Row {
        Curve curve;
        double at;
        double share;
    };
    for (const Row row : {Row{Curve::easeIn, 0.5, 0.25}, Row{Curve::easeOut, 0.5, 0.75},
                          Row{Curve::easeInOut, 0.5, 0.5}, Row{Curve::easeInOut, 0.25, 0.125},
                          Row{Curve::easeInOut, 0.75, 0.875}, Row{Curve::linear, 0.25, 0.25}}) {
        EXPECT_DOUBLE_EQ(ControlRampDriver::eased(row.curve, row.at), row.share);
    }
    // Driven, at the step half way through.
    glide("a", 10, 20, 600, Curve::easeIn);
    // 0.3 s of 600 ms is half the time, which easeIn turns into a share of 0.25: 10 + 0.25 * 10 =
    // 12.5.
    queue.advance(0.3 + 1e-6);
    EXPECT_NEAR(values["a"], 12.5, 1e-9);
}

TEST_F(RampDriverTest, StepsReportSortedPathsAndDropWhatNoLongerResolves) {
    glide("b", 0, 1, 100);
    glide("a", 0, 1, 1000);
    glide("c", 5, 6, 1000);
    queue.advance(1.0 / 60.0);
    ASSERT_EQ(steps.size(), 1u) << "one step serves every glide";
    EXPECT_THAT(steps[0].first, ElementsAre("a", "b", "c"));
    EXPECT_TRUE(steps[0].second.empty());

    // "c" stops resolving: dropped where it stands, without its target.
    values.erase("c");
    // About 0.117 s have now passed, so the 100 ms glide of "b" is complete while the 1000 ms
    // glide of "a" is still running.
    queue.advance(0.1);
    EXPECT_EQ(driver.active().count("c"), 0u);
    // Uses count() because operator[] would put the erased entry back.
    EXPECT_EQ(values.count("c"), 0u);
    EXPECT_EQ(values["b"], 1);
    EXPECT_EQ(driver.active().count("b"), 0u);
}

TEST_F(RampDriverTest, CancellingLeavesValuesWhereTheyStandAndAnEarlyClockIsNoProgress) {
    glide("a", 0, 1, 1000);
    queue.advance(0.25);
    const double reached = values["a"];
    driver.cancelAll();
    EXPECT_FALSE(driver.isTicking());
    queue.advance(1);
    EXPECT_EQ(values["a"], reached);

    // A clock reading before the start counts as no progress.
    values["b"] = 3;
    // The start lies 10 s ahead. Without a floor on progress, a linear ramp from 3 to 4 over 1 s
    // would be carried back to -7.
    driver.add("b", {3, 4, driver.now() + 10, ControlRamp{1000}});
    driver.advance(driver.now());
    EXPECT_EQ(values["b"], 3);
    driver.remove("b");
    EXPECT_FALSE(driver.isTicking());
}

}  // namespace
}  // namespace lumetra
