/*
 * Runs the bench camera driver against a fake receiver on a manual queue, so seconds of camera
 * frames pass as fast as the queue is advanced. The driver registers its cameras with the receiver
 * when started and on each tick hands it one frame per camera still in use. The tests read the
 * fake's registrations and frames to check the count, the rate, the handling of removed cameras
 * and the picture content.
 */
#include "AppDiagnostics/BenchCameraDriver.h"

#include "Media/DemoSource.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/FakeCameraReceiver.h"
#include "TestSupport/GPUTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumetra {
namespace {

using testing::FakeCameraReceiver;

class BenchCameraDriverTest : public ::testing::Test {
protected:
    // Runs before the test body, so the queue has adopted this thread before the driver is started
    // on it.
    void SetUp() override { queue->adoptCurrentThread(); }

    std::size_t framesOf(std::string_view identity) const {
        // Reads through the receiver, so it cannot be called once a test has reset that pointer.
        return std::count_if(receiver->frames.begin(), receiver->frames.end(),
                             [&](const auto& frame) { return frame.identity == identity; });
    }
    void start(std::string value) {
        // The switch is handed over as a map, so the real environment of the test process plays no
        // part. The last argument says that this is not a release build.
        driver.startIfRequested(receiver, {{"LUMETRA_BENCH_CAMERAS", std::move(value)}}, false);
    }

    // Declared before the driver, which takes its address on construction and is destroyed before
    // it.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    BenchCameraDriver driver{queue.get()};
    std::shared_ptr<FakeCameraReceiver> receiver = std::make_shared<FakeCameraReceiver>();
};

TEST_F(BenchCameraDriverTest, ThreeCamerasEachDeliverThirtyFramesASecondAndStartOnce) {
    // The spaces around the number are ignored.
    start(" 3 ");
    start("5");
    ASSERT_TRUE(driver.isRunning());
    EXPECT_EQ(driver.identities(), (std::vector<std::string>{"bench-1", "bench-2", "bench-3"}));
    ASSERT_EQ(receiver->registrations.size(), 3u) << "a second start starts no second set";
    for (int i = 0; i < 3; ++i) {
        const auto& registration = receiver->registrations[i];
        EXPECT_EQ(registration.identity, "bench-" + std::to_string(i + 1));
        EXPECT_EQ(registration.displayName, "Bench " + std::to_string(i + 1));
        EXPECT_EQ(registration.promote, i == 0) << "only camera 1 is promoted";
    }
    EXPECT_EQ(receiver->active, "bench-1");

    // 5 s at 30 frames a second is 150 frames per camera and 450 in total. The extra nanosecond
    // keeps rounding from pushing the last tick just past the end.
    queue->advance(5.0 + 1e-9);
    for (const char* identity : {"bench-1", "bench-2", "bench-3"}) {
        EXPECT_EQ(framesOf(identity), 150u) << identity;
    }
    EXPECT_EQ(receiver->frames.size(), 450u);
    EXPECT_EQ(receiver->frames.back().image.extent(), (Rect{0, 0, 1280, 720}))
        << "without a demo video: the synthetic frame";
    EXPECT_EQ(receiver->registrations.size(), 3u);
}

TEST_F(BenchCameraDriverTest, TheSwitchDecidesHowManyStart) {
    struct Case {
        std::string value;
        bool release;
        std::size_t cameras;
    };
    // 12 is cut down to 8, and a release build starts none even for a valid 8. Negative,
    // fractional and non-numeric values also start none.
    const Case cases[] = {{"12", false, 8},  {"8", true, 0}, {"-1", false, 0},
                          {"3.5", false, 0}, {"", false, 0}, {"two", false, 0}};
    for (const auto& c : cases) {
        // A new driver for each case, because one that is already running ignores another start.
        BenchCameraDriver fresh{queue.get()};
        auto fake = std::make_shared<FakeCameraReceiver>();
        fresh.startIfRequested(fake, {{"LUMETRA_BENCH_CAMERAS", c.value}}, c.release);
        EXPECT_EQ(fresh.identities().size(), c.cameras) << c.value;
        EXPECT_EQ(fresh.isRunning(), c.cameras > 0) << c.value;
        queue->advance(0.1);
        // 0.1 s is three ticks, so eight cameras deliver 24 frames.
        EXPECT_EQ(fake->frames.size(), c.cameras * 3) << c.value;
        if (c.cameras == 8) {
            EXPECT_EQ(fresh.identities().back(), "bench-8");
            EXPECT_EQ(fake->registrations.back().displayName, "Bench 8");
        }
    }
}

TEST_F(BenchCameraDriverTest, ARetiredCameraStaysGoneAndALostOneComesBackPromoted) {
    start("3");
    // The removal goes through the receiver and the driver is not told, so it has to notice by
    // itself that the camera was retired.
    receiver->unregisterPlaybackIdentity("bench-2", std::nullopt);
    const auto retiredFrames = framesOf("bench-2");
    queue->advance(1.0 + 1e-9);
    EXPECT_EQ(framesOf("bench-2"), retiredFrames) << "no frames once retired";
    EXPECT_EQ(framesOf("bench-1"), 30u);
    EXPECT_EQ(receiver->registrations.size(), 3u) << "a retired camera is not registered again";

    // Lost without being retired: registered again with promotion on the next tick.
    receiver->playback.erase(std::string("bench-3"));
    // One tick is enough both to register the camera again and to deliver its frame.
    queue->advance(1.0 / 30);
    ASSERT_EQ(receiver->registrations.size(), 4u);
    EXPECT_EQ(receiver->registrations.back().identity, "bench-3");
    // At the first start this camera was registered without promotion; coming back, it is promoted
    // and takes over as the active one.
    EXPECT_TRUE(receiver->registrations.back().promote);
    EXPECT_EQ(receiver->active, "bench-3");
    EXPECT_EQ(receiver->frames.back().identity, "bench-3");

    queue->advance(1.0);
    EXPECT_EQ(framesOf("bench-2"), retiredFrames) << "still gone";

    // A receiver that is gone gets nothing; the driver keeps running.
    receiver.reset();
    queue->advance(0.5);
    EXPECT_TRUE(driver.isRunning());
}

TEST_F(BenchCameraDriverTest, EachCameraShowsTheMaterialThreeSecondsAfterTheOneBefore) {
    LUMETRA_REQUIRE_GPU();
    const double startedAt = queue->now();
    start("2");
    queue->advance(1.25);
    // At 30 ticks a second the last one before 1.25 s falls at about 1.233 s. Ticking by hand
    // makes frames for exactly the time the queue shows, so t below matches them.
    driver.tick();
    const double t = queue->now() - startedAt;
    const auto last = receiver->frames.end();
    // A patch of 16 by 9 pixels is enough to tell the pictures apart without rendering the full
    // frame.
    const Rect probe{600, 300, 16, 9};
    const auto expected1 = testing::renderRGBA8(DemoSource::frame(t, 1280, 720), probe);
    const auto expected2 = testing::renderRGBA8(DemoSource::frame(t + 3, 1280, 720), probe);
    // If the two expected patches were equal, the checks below would pass even without the
    // three-second shift.
    ASSERT_NE(expected1, expected2);
    // One tick delivers in camera order, so the last two frames are camera 1 and then camera 2.
    EXPECT_EQ((last - 2)->identity, "bench-1");
    EXPECT_EQ(testing::renderRGBA8((last - 2)->image, probe), expected1);
    EXPECT_EQ((last - 1)->identity, "bench-2");
    EXPECT_EQ(testing::renderRGBA8((last - 1)->image, probe), expected2);
}

}  // namespace
}  // namespace lumetra
