/*
 * Drives DemoSource with a virtual clock and a fake receiver, and compares its pictures pixel by
 * pixel. The fixture tests start the source, advance the queue or call tick directly, and read
 * what the receiver recorded. The frame tests check that the CPU painting and the GPU generators
 * draw the same picture, which lets either one stand in for the other. Painting and video decoding
 * run in the background, so a test that depends on their result waits for them before the next
 * tick.
 */
#include "Media/DemoSource.h"

#include "Media/DemoVideoProvider.h"
#include "Media/MediaFixtures.h"

#include "Platform/Media/PixelBuffer.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "TestSupport/FakeCameraReceiver.h"
#include "TestSupport/GPUTestSupport.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace lumetra {
namespace {

using testing::FakeCameraReceiver;

// Gives each test its own queue, source and receiver, so no registration or frame carries over
// from one test to the next.
class DemoSourceTest : public ::testing::Test {
protected:
    void SetUp() override { queue->adoptCurrentThread(); }

    // Declared before source because members are built in order: source takes the raw queue
    // pointer, and its clock reads the same queue. For the same reason the queue is destroyed
    // after the source.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    // The wall clock follows the virtual clock.
    DemoSource source{queue.get(), [this] {
                          return std::chrono::system_clock::time_point(
                              std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                  std::chrono::duration<double>(queue->now())));
                      }};
    std::shared_ptr<FakeCameraReceiver> receiver = std::make_shared<FakeCameraReceiver>();
};

TEST_F(DemoSourceTest, FeedsThirtyFramesASecondAsTheActiveCameraAndStartsOnce) {
    int published = 0;
    auto subscription = source.objectWillChange().connect([&] { ++published; });
    source.start(receiver);
    // The second start must change nothing: one change signal, one registration, and one timer,
    // which the frame count at the end proves.
    source.start(receiver);
    EXPECT_TRUE(source.isRunning());
    EXPECT_EQ(published, 1);
    ASSERT_EQ(receiver->registrations.size(), 1u);
    EXPECT_EQ(receiver->registrations[0].identity, "demo-source");
    EXPECT_EQ(receiver->registrations[0].displayName, "Demo");
    EXPECT_TRUE(receiver->registrations[0].promote);
    EXPECT_EQ(receiver->active, "demo-source");
    ASSERT_EQ(receiver->frames.size(), 1u) << "the first frame comes at once";
    EXPECT_EQ(receiver->frames[0].identity, "demo-source");
    EXPECT_EQ(receiver->frames[0].image.extent(), (Rect{0, 0, 1280, 720}));

    // The small extra keeps rounding from pushing the thirtieth tick past the end of the second.
    // One frame at the start and 30 ticks make 31.
    queue->advance(1.0 + 1e-9);
    EXPECT_EQ(receiver->frames.size(), 31u) << "one timer, 30 frames a second";
}

TEST_F(DemoSourceTest, StoppingRetiresTheCameraAndALaterStartRegistersItAgain) {
    // Stopping a source that was not started must not retire a camera. The receiver has not been
    // handed over yet, so its list would stay empty in any case; the call itself has to be
    // harmless.
    source.stop();
    EXPECT_TRUE(receiver->unregistrations.empty());
    source.start(receiver);
    source.stop();
    EXPECT_FALSE(source.isRunning());
    ASSERT_EQ(receiver->unregistrations.size(), 1u);
    EXPECT_EQ(receiver->unregistrations[0].identity, "demo-source");
    // The source retires its camera by identity alone, without a generation.
    EXPECT_FALSE(receiver->unregistrations[0].generation);
    const auto frames = receiver->frames.size();
    queue->advance(1.0);
    EXPECT_EQ(receiver->frames.size(), frames) << "no frames after stop";

    source.start(receiver);
    EXPECT_EQ(receiver->registrations.size(), 2u);
    // A restart delivers its first frame at once, as the first start did, without waiting for a
    // tick.
    EXPECT_EQ(receiver->frames.size(), frames + 1);
}

TEST_F(DemoSourceTest, ACameraTheOperatorRemovedStaysRemovedUntilTheNextStart) {
    source.start(receiver);
    // This is the receiver's own removal, not a stop: the source keeps running for half a second
    // of ticks but may neither feed the camera nor register it again.
    receiver->unregisterPlaybackIdentity("demo-source", std::nullopt);
    const auto frames = receiver->frames.size();
    queue->advance(0.5);
    EXPECT_EQ(receiver->frames.size(), frames);
    EXPECT_EQ(receiver->registrations.size(), 1u);

    // Lost without being retired (the receiver forgot it): registered again and fed.
    source.stop();
    // The new start lifts the removal and makes registration two. Clearing playback then drops the
    // camera without an unregistration, so the next tick has to make registration three.
    source.start(receiver);
    receiver->playback.clear();
    queue->advance(1.0 / 30 + 1e-9);
    EXPECT_EQ(receiver->registrations.size(), 3u);
    EXPECT_EQ(receiver->frames.back().identity, "demo-source");

    // A receiver that is gone gets nothing and stops nothing.
    receiver.reset();
    // The test gave up its reference, so these ticks find no receiver. The source must go on
    // running through them.
    queue->advance(0.5);
    EXPECT_TRUE(source.isRunning());
}

TEST(DemoSourceFrame, StartsRedAtTheLeftMiddleWithTheSpotAtThreeQuartersHeightAndMoves) {
    LUMETRA_REQUIRE_GPU();
    const int w = 64, h = 36;
    const Rect bounds{0, 0, double(w), double(h)};
    const auto first = testing::renderRGBA8(DemoSource::frame(0, w, h), bounds);
    // Hue 0, saturation 0.85, brightness 0.9: (0.9, 0.135, 0.135), the spot too far to reach.
    const auto left = testing::pixelAt(first, w, h, 0, h / 2);
    // Full colour at this brightness is 0.9 × 255 = 229.5. The weak channels are 0.9 × (1 − 0.85)
    // = 0.135, which is 34.4 of 255. The tolerance of 3 covers rounding.
    EXPECT_NEAR(left[0], 230, 3);
    EXPECT_NEAR(left[1], 34, 3);
    EXPECT_NEAR(left[2], 34, 3);
    // Hue 0.45 at a tenth of the height on the right edge: green-cyan.
    const auto right = testing::pixelAt(first, w, h, w - 1, int(h * 0.1));
    EXPECT_LT(right[0], 60);
    EXPECT_GT(right[1], 200);
    // The spot's centre is the brightest point of its column.
    const auto centre = testing::pixelAt(first, w, h, w / 2, int(h * 0.75));
    const auto below = testing::pixelAt(first, w, h, w / 2, int(h * 0.3));
    // The sums of the three channels are compared because the hue differs between the two points:
    // the spot has to add light overall, not in one particular channel.
    EXPECT_GT(centre[0] + centre[1] + centre[2], below[0] + below[1] + below[2] + 150);

    const auto later = testing::renderRGBA8(DemoSource::frame(1, w, h), bounds);
    EXPECT_NE(first, later) << "two frames a second apart differ";
}

TEST(DemoSourceFrame, ThePaintedFrameIsTheGeneratorsPicture) {
    LUMETRA_REQUIRE_GPU();
    const int w = 160, h = 90;
    // A row is 640 bytes and the stride 656. The buffer is filled with 7 beforehand, so a write
    // into the 16 bytes between rows would show.
    const Rect bounds{0, 0, double(w), double(h)};
    // Stride wider than a row: the padding stays untouched.
    const int stride = w * 4 + 16;
    for (double t : {0.0, 1.0 / 30, 3.7, 12.25, 61.0}) {
        std::vector<std::uint8_t> painted(std::size_t(stride) * h, 7);
        DemoSource::paintFrame(t, w, h, painted.data(), stride);
        const auto rendered = testing::renderRGBA8(DemoSource::frame(t, w, h), bounds);
        int worst = 0;
        for (int y = 0; y < h; ++y) {
            for (int i = 0; i < w * 4; ++i) {
                // The worst difference of all channels is kept, so that a mismatch is reported
                // once per time and not once per byte.
                worst = std::max(worst, std::abs(int(painted[std::size_t(y * stride + i)]) -
                                                 int(rendered[std::size_t(y * w * 4 + i)])));
            }
            // This is the first byte after the row, the one an overrun would reach first.
            EXPECT_EQ(painted[std::size_t(y * stride + w * 4)], 7) << "padding at " << t;
        }
        EXPECT_LE(worst, 2) << "at " << t << " s";
    }
}

TEST(DemoSourceFrame, APaintedFrameIsShownFromItsHalfSizePaintingAndRecordsTheWholeOne) {
    LUMETRA_REQUIRE_GPU();
    const int w = 320, h = 180;
    const Rect bounds{0, 0, double(w), double(h)};
    for (double t : {0.0, 3.7, 61.0}) {
        auto whole = PixelBuffer::make(w, h, PixelFormat::rgba);
        auto half = PixelBuffer::make(w / 2, h / 2, PixelFormat::rgba);
        ASSERT_TRUE(whole && half);
        DemoSource::paintFrame(t, w, h, whole->data(), whole->stride());
        DemoSource::paintFrame(t, w / 2, h / 2, half->data(), half->stride());
        // The shared pointer is kept here so that the address of its pixels can be compared with
        // the one the image hands out: the same address means no copy was made.
        auto frame = std::make_shared<const PixelBuffer>(std::move(*whole));
        const Image image =
            DemoSource::paintedImage(frame, std::make_shared<const PixelBuffer>(std::move(*half)));
        // The image keeps the extent of the whole frame although it is drawn from 160 × 90 pixels.
        EXPECT_EQ(image.extent(), bounds);
        ASSERT_TRUE(image.cpuPixels());
        EXPECT_EQ(image.cpuPixels()->pixels.data, frame->data()) << "the whole frame records";
        const auto rendered = testing::renderRGBA8(image, bounds);
        const auto reference = testing::renderRGBA8(DemoSource::frame(t, w, h), bounds);
        int worst = 0;
        for (std::size_t i = 0; i < rendered.size(); ++i) {
            worst = std::max(worst, std::abs(int(rendered[i]) - int(reference[i])));
        }
        // The bound is 3, where direct painting is held to 2, because this picture is enlarged
        // from half the size.
        EXPECT_LE(worst, 3) << "at " << t << " s";
    }
}

TEST_F(DemoSourceTest, TicksGetTheFramePaintedAheadWithItsPixelsAndTheGeneratorsStandIn) {
    source.start(receiver);
    ASSERT_EQ(receiver->frames.size(), 1u);
    EXPECT_FALSE(receiver->frames[0].image.cpuPixels()) << "nothing painted yet: generators";
    // Without this wait the tick could come before the painting is done and show the generators'
    // picture again.
    source.waitForPainting();
    queue->advance(1.0 / 30 + 1e-9);
    ASSERT_EQ(receiver->frames.size(), 2u);
    const Image painted = receiver->frames[1].image;
    EXPECT_EQ(painted.extent(), (Rect{0, 0, 1280, 720}));
    ASSERT_TRUE(painted.cpuPixels()) << "the painted frame carries its pixels";
    EXPECT_EQ(source.paintedFrames(), 1u);
    // It is the frame of its tick's time.
    const auto& pixels = painted.cpuPixels()->pixels;
    // The buffer has the stride of the delivered frame, so whole rows can be compared with one
    // call, padding included.
    std::vector<std::uint8_t> expected(std::size_t(pixels.stride) * 720);
    DemoSource::paintFrame(1.0 / 30, 1280, 720, expected.data(), pixels.stride);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pixels.data));

    // A late tick (a busy main thread) takes the frame painted for the time it expected; one
    // far behind its tick, or painted for a later time, is not shown.
    struct Case {
        double seconds;
        bool painted;
    };
    // The tick above has already shown one painted frame and asked for the one at 2/30 s, so both
    // running values start from there.
    std::uint64_t shown = 1;
    double expectedFor = 2.0 / 30;
    for (const auto& [seconds, painted] :
         {Case{0.4, true}, Case{5, false}, Case{5 + 1.0 / 30, true}, Case{4, false}}) {
        // With the painting finished, the outcome depends on the times alone. The tick at 0.4
        // accepts a painting for 0.067, but the one at 5 refuses a painting for 0.433. The tick at
        // 4 refuses one made for 5.067, which lies ahead of it.
        source.waitForPainting();
        source.tick(seconds);
        const auto& pixelsOut = receiver->frames.back().image.cpuPixels();
        EXPECT_EQ(bool(pixelsOut), painted) << "tick at " << seconds;
        shown += painted ? 1 : 0;
        EXPECT_EQ(source.paintedFrames(), shown) << "tick at " << seconds;
        if (painted && pixelsOut) {
            // The picture is that of the time it was painted for, not of the tick that shows it.
            DemoSource::paintFrame(expectedFor, 1280, 720, expected.data(), pixels.stride);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pixelsOut->pixels.data))
                << "the frame painted for " << expectedFor;
        }
        // Each tick, whatever it showed, asks for a painting one frame after its own time.
        expectedFor = seconds + 1.0 / 30;
    }

    // A painting done only after the generators stood in for its time is not shown a tick
    // later (the picture would come twice), nor is the generators' picture drawn instead: that
    // tick delivers nothing. (The second tick runs at once, before the painting it waits for is
    // done, as on a main thread that catches up after a stall.)
    source.waitForPainting();
    source.tick(10);
    source.tick(10 + 1.0 / 30);
    // Whether the background painting beat the second tick varies from run to run, so both
    // outcomes are accepted. If it did, the third tick must show its own painting; if not, the
    // third tick must deliver nothing.
    const bool secondPainted = bool(receiver->frames.back().image.cpuPixels());
    source.waitForPainting();
    const auto before = receiver->frames.size();
    source.tick(10 + 2.0 / 30);
    if (receiver->frames.size() > before) {
        const auto& third = receiver->frames.back().image.cpuPixels();
        ASSERT_TRUE(third) << "a picture of the generators, not the painting of its time";
        DemoSource::paintFrame(10 + 2.0 / 30, 1280, 720, expected.data(), pixels.stride);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), third->pixels.data))
            << "the third tick shows the picture of its own time, not the second's again";
        EXPECT_TRUE(secondPainted) << "only after a second tick that had its painting";
    }
    // The tick after gets the painting asked for then.
    source.waitForPainting();
    // Both outcomes meet here: the third tick asked for this time whether or not it delivered a
    // frame.
    source.tick(10 + 3.0 / 30);
    EXPECT_TRUE(receiver->frames.back().image.cpuPixels());
    source.stop();
}

TEST(DemoSourceFrame, HuesGoRoundTheCircle) {
    struct Case {
        double hue;
        Color color;
    };
    // Hues outside 0 to 1 wrap: 1.5 and −0.5 both come to 0.5, which is cyan. One sixth lies
    // midway between red and green and gives yellow.
    const Case cases[] = {{0, {1, 0, 0, 1}},   {1.0 / 3, {0, 1, 0, 1}}, {2.0 / 3, {0, 0, 1, 1}},
                          {1.5, {0, 1, 1, 1}}, {-0.5, {0, 1, 1, 1}},    {1.0 / 6, {1, 1, 0, 1}}};
    for (const auto& c : cases) {
        const Color got = DemoSource::colorFromHSB(c.hue, 1, 1);
        EXPECT_NEAR(got.red, c.color.red, 1e-6) << c.hue;
        EXPECT_NEAR(got.green, c.color.green, 1e-6) << c.hue;
        EXPECT_NEAR(got.blue, c.color.blue, 1e-6) << c.hue;
    }
}

TEST_F(DemoSourceTest, TheVideoLoopsOnceDecodedAndTheGradientStandsInUntilThen) {
    LUMETRA_REQUIRE_GPU();
    testing::TempDir bundle;
    std::filesystem::create_directories(bundle / "demo");
    std::filesystem::copy_file(
        testing::MediaFixtures::shared().indexVideo("demo-index-4s.mp4", 4, 30),
        bundle / "demo" / "rockband-demo.mp4");
    // A second source with its own bundle folder is used, as the fixture's source was built
    // without one. It shares the queue and the receiver.
    DemoSource withVideo(queue.get(), {}, {bundle.path()});
    withVideo.start(receiver);
    ASSERT_TRUE(withVideo.videoProvider());
    EXPECT_EQ(receiver->frames.back().image.extent(), (Rect{0, 0, 1280, 720}))
        << "the duration is not known yet: synthetic";
    // The loop position is taken modulo the duration, so the tick below needs the duration to be
    // loaded first.
    withVideo.videoProvider()->waitForBackgroundWork();
    ASSERT_DOUBLE_EQ(withVideo.videoProvider()->loadedDurationSeconds(), 4);

    // 10.5 s into the show is 2.5 s into the 4 s loop: frame 75, within 1/30 s.
    withVideo.tick(10.5);
    // The first tick at 10.5 only sets the decode going; after the wait, a second tick at the same
    // time picks up the frame.
    withVideo.videoProvider()->waitForBackgroundWork();
    withVideo.tick(10.5);
    const Image shown = receiver->frames.back().image;
    // The video's own size, 32 × 24, replaces the synthetic 1280 × 720, which shows that the
    // gradient has given way.
    ASSERT_EQ(shown.extent(), (Rect{0, 0, 32, 24}));
    const auto pixels = testing::renderRGBA8(shown, shown.extent());
    const auto p = testing::pixelAt(pixels, 32, 24, 16, 12);
    // Frame 75 is column 15 of row 3, so red is near 180 and green near 48. The range allows one
    // frame either way for rounding in the seek.
    const int index = testing::indexOfColor(p[0], p[1]);
    EXPECT_GE(index, 74);
    EXPECT_LE(index, 76);
    withVideo.stop();
}

TEST(DemoSourceVideo, TheFirstBundleWithTheVideoWins) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "b" / "demo");
    std::filesystem::create_directories(dir / "c" / "demo");
    // The content is no real video: the lookup goes by the presence of the file. Folder a does not
    // exist and is passed over, and b comes before c in the list.
    std::ofstream(dir / "b" / "demo" / "rockband-demo.mp4") << "x";
    std::ofstream(dir / "c" / "demo" / "rockband-demo.mp4") << "x";
    EXPECT_EQ(DemoSource::bundledVideoURL({dir / "a", dir / "b", dir / "c"}),
              dir / "b" / "demo" / "rockband-demo.mp4");
    EXPECT_FALSE(DemoSource::bundledVideoURL({dir / "a"}));
}

}  // namespace
}  // namespace lumetra
