/*
 * Checks the arithmetic behind the exposure popover without any widgets: time labels, the
 * logarithmic exposure scale and the stepped linear sliders. Conversions run both ways between
 * slider position and camera units, and out-of-range input must end up inside the range.
 */
#include "UI/Cameras/USBExposurePopoverModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra {
namespace {

using Model = USBExposurePopoverModel;

TEST(USBExposurePopoverModel, ExposureLabels) {
    // One unit is 1/10000 s. Below 10000 units the label is the rounded reciprocal, so 167 gives
    // 59.9 and reads 1/60 s; zero and negative input count as one unit.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "1/10000 s"}, {1, "1/10000 s"}, {2, "1/5000 s"},  {167, "1/60 s"},  {333, "1/30 s"},
        {5000, "1/2 s"},  {9999, "1/1 s"},  {10000, "1.0 s"}, {15000, "1.5 s"}, {-20, "1/10000 s"},
    };
    for (const auto& [units, text] : cases) {
        EXPECT_EQ(Model::exposureLabel(units), text) << units;
    }
}

TEST(USBExposurePopoverModel, TheExposureSliderIsLogarithmic) {
    const UVCControlRange range{1, 5000, 1, 156};
    struct Case {
        double fraction;
        std::int64_t units;
    };
    // Finite fractions are clamped to 0–1, but NaN and infinity both go to the minimum, so
    // infinity must be caught before the clamp would turn it into 5000.
    const Case positions[] = {{0, 1},    {0.5, 71}, {1, 5000},    {-1, 1},
                              {2, 5000}, {NAN, 1},  {INFINITY, 1}};
    for (const auto& c : positions) {
        EXPECT_EQ(Model::exposureUnits(c.fraction, range), c.units) << c.fraction;
    }
    // ln 333 / ln 5000 is 5.808 / 8.517, or 0.682.
    EXPECT_NEAR(Model::exposureFraction(333, range), 0.682, 0.001);
    EXPECT_EQ(Model::exposureFraction(0, range), 0);
    EXPECT_EQ(Model::exposureFraction(9000, range), 1);
    EXPECT_EQ(Model::exposureUnits(0, {0, 5000, 1, 0}), 1) << "the left end is never 0";
    // A range with min equal to max still has a scale.
    EXPECT_EQ(Model::exposureUnits(1, {300, 300, 1, 300}), 300);
    // Here the logarithm of max / min is 0, so dividing by it has to be avoided.
    EXPECT_EQ(Model::exposureFraction(300, {300, 300, 1, 300}), 0);
    // Round trip across the range.
    for (std::int64_t units : {1, 2, 10, 71, 333, 4999, 5000}) {
        EXPECT_EQ(Model::exposureUnits(Model::exposureFraction(units, range), range), units);
    }
}

TEST(USBExposurePopoverModel, ShownValuesAndLinearSteps) {
    USBCameraControlCapabilities caps;
    caps.ranges[UVCControlKind::gain] = {0, 255, 4, 32};
    caps.ranges[UVCControlKind::brightness] = {-64, 64, 1, 0};
    caps.current[UVCControlKind::gain] = 40;
    // A stored setting comes first, then the camera's current value; brightness has neither here.
    EXPECT_EQ(Model::shownValue(7, UVCControlKind::gain, caps), 7);
    EXPECT_EQ(Model::shownValue(std::nullopt, UVCControlKind::gain, caps), 40);
    EXPECT_EQ(Model::shownValue(std::nullopt, UVCControlKind::brightness, caps), 0);

    Model::LinearRow gain{UVCControlKind::gain, 0, 255, 4, 40};
    // 255 / 4 is 63.75, rounded up to 64 so that the maximum stays reachable.
    EXPECT_EQ(gain.lastIndex(), 64);
    EXPECT_EQ(gain.index(), 10);
    EXPECT_EQ(gain.valueAt(11), 44);
    EXPECT_EQ(gain.valueAt(64), 255) << "the last step stops at max";
    Model::LinearRow ones{UVCControlKind::brightness, -64, 64, 1, -3};
    EXPECT_EQ(ones.lastIndex(), 128);
    // -3 is 61 steps above -64, and index 61 leads back to -3.
    EXPECT_EQ(ones.valueAt(ones.index()), -3);
    // Halves round away from zero on both sides, and values beyond the range are clamped to its
    // end.
    EXPECT_EQ(Model::linearValue(2.5, {0, 10, 1, 0}), 3);
    EXPECT_EQ(Model::linearValue(-2.5, {-10, 10, 1, 0}), -3);
    EXPECT_EQ(Model::linearValue(99, {0, 10, 1, 0}), 10);
}

}  // namespace
}  // namespace lumetra
