#include "Control/RenderScaleWire.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Render/RenderScaleController.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lumetra {
namespace {

using Mode = RenderScaleController::Mode;
using Tier = HardwareProfile::Tier;

struct ScaleFixture : ::testing::Test {
    ManualMainQueue clock;
    std::unique_ptr<RenderScaleController> controller;

    void make(Tier tier, Mode mode = Mode::automatic) {
        controller = std::make_unique<RenderScaleController>(mode, tier, RenderScaleThresholds{},
                                                             clock.clock());
    }
    // One sample a second for the given seconds.
    void feed(double seconds, double p95, double hop = 2, std::int64_t cameras = 1,
              double gpu = 2) {
        for (int i = 0; i < int(seconds); ++i) {
            controller->recordP95Sample(p95, hop, cameras, gpu);
            clock.advance(1);
        }
    }
    void overload(double seconds) { feed(seconds, 30); }
    void headroom(double seconds) { feed(seconds, 5); }
    // Seconds of headroom until the next step up.
    int secondsToStepUp(int limit = 200) {
        int start = controller->autoNotchIndex();
        for (int s = 0; s < limit; ++s) {
            controller->recordP95Sample(5, 2, 1, 2);
            if (controller->autoNotchIndex() != start) {
                return s;
            }
            clock.advance(1);
        }
        return -1;
    }
};

TEST_F(ScaleFixture, StartsOnNotchOneOnBaseMachinesAndLabelsTheScale) {
    make(Tier::base);
    EXPECT_EQ(controller->autoNotchIndex(), 1);
    EXPECT_EQ(controller->effectiveScale(), 0.75);
    EXPECT_EQ(controller->effectiveScaleLabel(), "Auto (75%)");
    make(Tier::standard);
    EXPECT_EQ(controller->autoNotchIndex(), 0);
    EXPECT_EQ(controller->effectiveScaleLabel(), "Auto (100%)");
    make(Tier::pro, Mode::threeQuarters);
    EXPECT_EQ(controller->effectiveScaleLabel(), "75%");
    EXPECT_EQ(controller->effectiveScale(), 0.75);
}

TEST_F(ScaleFixture, SustainedOverloadStepsDownAfterTwoSecondsThenEveryFiveNeverPastThree) {
    make(Tier::standard);
    controller->recordP95Sample(30, 2, 1, 2);  // t = 0: overload begins
    clock.advance(1);
    controller->recordP95Sample(30, 2, 1, 2);  // t = 1
    EXPECT_EQ(controller->autoNotchIndex(), 0);
    clock.advance(1);
    controller->recordP95Sample(30, 2, 1, 2);  // t = 2: sustained for 2 s
    EXPECT_EQ(controller->autoNotchIndex(), 1);
    clock.advance(1);
    // The dwell: nothing before 5 s after the change, even though the overload goes on.
    feed(4, 30);
    EXPECT_EQ(controller->autoNotchIndex(), 1);
    feed(2, 30);
    EXPECT_EQ(controller->autoNotchIndex(), 2);
    overload(60);
    EXPECT_EQ(controller->autoNotchIndex(), 3);
    EXPECT_EQ(controller->effectiveScaleLabel(), "Auto (50%, 30 Hz)");
    EXPECT_TRUE(controller->isOverloadedAtFloor());
    EXPECT_EQ(controller->notchChangeCount(), 3);
}

TEST_F(ScaleFixture, MainThreadLatencyLimitFallsPerCameraToTenMilliseconds) {
    struct Case {
        double hop;
        std::int64_t cameras;
        bool overload;
    };
    // Limits: 20 ms with one camera (and with zero), 14 with three, 10 from five on.
    for (Case c : {Case{15, 3, true}, Case{14, 3, false}, Case{19, 1, false}, Case{21, 0, true},
                   Case{10.5, 8, true}, Case{10, 8, false}}) {
        make(Tier::standard);
        feed(3, 5, c.hop, c.cameras, 2);
        EXPECT_EQ(controller->autoNotchIndex(), c.overload ? 1 : 0)
            << c.hop << " ms with " << c.cameras << " cameras";
    }
}

TEST_F(ScaleFixture, GPUOverloadUsesTheMedianOfTheLastThree) {
    make(Tier::standard);
    feed(1, 5, 2, 1, 50);  // one spike: median of {50} is 50, overload begins
    feed(1, 5, 2, 1, 1);   // {50, 1}: 25.5, still overloaded
    feed(1, 5, 2, 1, 1);   // {50, 1, 1}: 1, over
    EXPECT_EQ(controller->autoNotchIndex(), 0);
    // {1, 1, 25} is no overload; {1, 25, 25} starts one, which must last 2 s.
    feed(3, 5, 2, 1, 25);
    EXPECT_EQ(controller->autoNotchIndex(), 0);
    feed(1, 5, 2, 1, 25);
    EXPECT_EQ(controller->autoNotchIndex(), 1);
}

TEST_F(ScaleFixture, HeadroomBackOffDoublesUpToSixtyFourSecondsAndResets) {
    make(Tier::standard);
    overload(3);
    ASSERT_EQ(controller->autoNotchIndex(), 1);
    clock.advance(5);
    EXPECT_EQ(secondsToStepUp(), 8);
    EXPECT_EQ(controller->autoNotchIndex(), 0);
    // Overload within 60 s of that step up: back-off 2, then 4, 8, and it stays 8.
    int expected[] = {16, 32, 64, 64};
    for (int wait : expected) {
        clock.advance(5);
        overload(3);
        ASSERT_EQ(controller->autoNotchIndex(), 1);
        clock.advance(5);
        EXPECT_EQ(secondsToStepUp(), wait);
    }
    EXPECT_EQ(controller->headroomBackoff(), 8);
    // A step down more than 60 s after the last step up resets the wait to 8 s.
    clock.advance(61);
    overload(3);
    ASSERT_EQ(controller->autoNotchIndex(), 1);
    EXPECT_EQ(controller->headroomBackoff(), 1);
    clock.advance(5);
    EXPECT_EQ(secondsToStepUp(), 8);
}

TEST_F(ScaleFixture, ThermalFloorHoldsTheNotchAndMemoryPressureStopsAtTwo) {
    make(Tier::standard);
    controller->recordThermalState(ThermalState::serious);
    EXPECT_EQ(controller->autoNotchIndex(), 1);
    clock.advance(10);
    headroom(40);
    EXPECT_EQ(controller->autoNotchIndex(), 1) << "headroom never goes above the floor";
    controller->recordThermalState(ThermalState::nominal);
    headroom(10);
    EXPECT_EQ(controller->autoNotchIndex(), 0);

    controller->recordMemoryPressure();
    controller->recordMemoryPressure();
    EXPECT_EQ(controller->autoNotchIndex(), 2);
    controller->recordMemoryPressure();
    EXPECT_EQ(controller->autoNotchIndex(), 2);

    make(Tier::base);
    controller->recordThermalState(ThermalState::fair);
    EXPECT_EQ(controller->thermalFloorIndex(), 1);
    controller->recordThermalState(ThermalState::serious);
    EXPECT_EQ(controller->autoNotchIndex(), 2);
    controller->recordThermalState(ThermalState::critical);
    EXPECT_EQ(controller->thermalFloorIndex(), 2);
}

TEST_F(ScaleFixture, ModeChangeResetsTheAutoStateButNotTheCount) {
    make(Tier::base, Mode::half);
    int changes = 0;
    auto subscription = controller->objectWillChange().connect([&] { ++changes; });
    overload(10);
    EXPECT_EQ(controller->autoNotchIndex(), 1) << "fixed modes do not step";
    controller->setMode(Mode::half);
    EXPECT_EQ(changes, 0);
    controller->setMode(Mode::automatic);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(controller->autoNotchIndex(), 1);
    // No dwell after the reset, but the overload must still last 2 s.
    overload(2);
    EXPECT_EQ(controller->autoNotchIndex(), 1);
    overload(1);
    EXPECT_EQ(controller->autoNotchIndex(), 2);
    auto count = controller->notchChangeCount();
    controller->setMode(Mode::full);
    EXPECT_EQ(controller->notchChangeCount(), count);
    EXPECT_EQ(controller->effectiveScaleLabel(), "100%");
}

TEST(RenderScaleWireTest, MapsTheFourCodesOnly) {
    EXPECT_EQ(RenderScaleWire::modeForCode(0), Mode::automatic);
    EXPECT_EQ(RenderScaleWire::modeForCode(100), Mode::full);
    EXPECT_EQ(RenderScaleWire::modeForCode(75), Mode::threeQuarters);
    EXPECT_EQ(RenderScaleWire::modeForCode(50), Mode::half);
    EXPECT_EQ(RenderScaleWire::modeForCode(60), std::nullopt);
    EXPECT_EQ(RenderScaleWire::modeForCode(std::nan("")), std::nullopt);
    for (Mode m : RenderScaleController::allModes) {
        EXPECT_EQ(RenderScaleWire::modeForCode(RenderScaleWire::code(m)), m);
        EXPECT_EQ(RenderScaleController::modeNamed(RenderScaleController::modeName(m)), m);
    }
    EXPECT_EQ(RenderScaleController::modeName(Mode::automatic), "auto");
}

}  // namespace
}  // namespace lumetra
