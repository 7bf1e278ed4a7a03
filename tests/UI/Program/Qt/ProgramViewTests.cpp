/*
 * Tests the program view on two levels. The first tests need no graphics device and check when the
 * view draws, that recording is fed while it is hidden, and that it is black without a picture.
 * The picture tests send a two-coloured image through the real pipeline and read single pixels
 * from the grabbed widget. Time comes from the test's queue, so frames and completions move on
 * only as a test advances it.
 */
#include "UI/Program/Qt/ProgramView.h"

#include "Diagnostics/FrameTimeAggregator.h"
#include "Platform/GPU/GPUDevice.h"
#include "Program/FrameComposer.h"
#include "Render/GLRenderContext.h"
#include "TestSupport/FakeCameraReceiver.h"
#include "TestSupport/Qt/LiveStackTest.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

class ProgramViewTest : public testing::LiveStackTest {
protected:
    // The services point at the caller's composer and into the fixture, so a view must not outlive
    // either. In each test the composer is declared before the view and so is destroyed after it.
    ProgramView::Services services(FrameComposer& composer) {
        return {.composer = &composer,
                .mainQueue = queue.get(),
                .frameTimes = &frameTimes,
                .mediaTime = [this] { return queue->now(); },
                .hasDevice = [] { return true; }};
    }

    FrameTimeAggregator frameTimes{240};
    std::shared_ptr<testing::FakeCameraReceiver> receiver =
        std::make_shared<testing::FakeCameraReceiver>();
};

TEST_F(ProgramViewTest, DrawsOnATimerAtThePacingRateOrOnceWhenAsked) {
    using Decision = RenderPacingPolicy::Decision;
    FrameComposer composer([] { return nullptr; });
    ProgramView view({.receiver = receiver}, services(composer));
    // The interval is in whole milliseconds, so 60 draws a second give 16 and 30 give 33. Paused
    // gives 0.
    EXPECT_EQ(view.drawInterval(), 1000 / 60);
    view.applyPacing(Decision::continuous30);
    EXPECT_EQ(view.drawInterval(), 1000 / 30);
    view.applyPacing(Decision::paused);
    EXPECT_EQ(view.drawInterval(), 0);

    // Marked twice before the event loop runs: one draw.
    const auto before = composer.compositionCount();
    view.setNeedsDisplay();
    view.setNeedsDisplay();
    QCoreApplication::processEvents();
    EXPECT_EQ(composer.compositionCount(), before + 1);
}

TEST_F(ProgramViewTest, AHiddenViewStillFeedsTheRecordingEveryDraw) {
    FrameComposer composer([] { return nullptr; });
    int fed = 0;
    ProgramView view({.receiver = receiver,
                      .outputFrameTap = [&](const std::optional<ProgramFrame>&) { ++fed; },
                      .outputRecordingActive = true},
                     services(composer));
    ASSERT_FALSE(view.isVisible());
    for (int i = 0; i < 3; ++i) {
        view.drawNow();
        // Moves the clock by one frame, so the three draws fall at different times.
        queue->advance(1.0 / 60);
    }
    EXPECT_EQ(fed, 3);
}

TEST_F(ProgramViewTest, WithoutAPictureTheViewIsBlack) {
    FrameComposer composer([] { return nullptr; });
    ProgramView view({.receiver = receiver}, services(composer));
    view.resize(32, 18);
    view.drawNow();
    const QImage grabbed = view.grab().toImage();
    ASSERT_EQ(grabbed.width(), 32);
    // The first pixel, the centre and the last pixel of the 32 × 18 view.
    for (QPoint p : {QPoint(0, 0), QPoint(16, 9), QPoint(31, 17)}) {
        EXPECT_EQ(grabbed.pixelColor(p), QColor(Qt::black));
    }
}

// The program through the real pipeline (no looks), composite and read-back, as the view paints it.
class ProgramPictureTest : public ProgramViewTest {
protected:
    void SetUp() override {
        ProgramViewTest::SetUp();
        if (!GLRenderContext::device()) {
            GTEST_SKIP() << "no OpenGL 4.5 device";
        }
        // Command buffer completions arrive on the test's queue.
        previous = MainQueue::sharedPointer();
        MainQueue::setShared(queue);
        buildPipeline().renderScaleController().setMode(RenderScaleController::Mode::full);
        // 160 × 120: the top 60 rows red, the rest blue.
        receiver->latest =
            Image::constantColor({0, 0, 1, 1})
                .cropped({0, 0, 160, 60})
                .composited(CompositeMode::sourceOver,
                            Image::constantColor({1, 0, 0, 1}).cropped({0, 60, 160, 60}));
    }
    void TearDown() override {
        // TearDown runs after a skipped SetUp as well; there is then no device to wait for and no
        // queue to restore.
        if (previous) {
            // The wait comes before the swap, so work still under way finishes while the test's
            // queue is the shared one.
            GLRenderContext::device()->commandQueue().waitUntilAllCompleted();
            MainQueue::setShared(previous);
        }
    }

    // Draws until the tick's frame has been read back, then grabs the widget.
    QImage shown(OutputFitMode mode) {
        FrameComposer composer;
        ProgramView view({.receiver = receiver, .styles = pipeline.get(), .fitMode = mode},
                         services(composer));
        view.resize(320, 180);
        view.drawNow();
        // The composite finishes, then its read-back, then the read-back's copy.
        for (int i = 0; i < 2; ++i) {
            GLRenderContext::device()->finish();
            queue->advance(0.002);
        }
        composer.waitForCopies();
        // The first draw only started the work; this one can show the frame that has come back.
        view.drawNow();
        EXPECT_TRUE(view.shownFrame());
        return view.grab().toImage();
    }

    std::shared_ptr<MainQueue> previous;
};

TEST_F(ProgramPictureTest, FitShowsTheWholePictureUprightBetweenBlackPillars) {
    const QImage image = shown(OutputFitMode::fit);
    ASSERT_EQ(image.size(), QSize(320, 180));
    // Scaled by 1.5 to 240 × 180, centred: 40 columns of black either side.
    for (int y : {0, 90, 179}) {
        EXPECT_EQ(image.pixelColor(2, y), QColor(Qt::black)) << y;
        // The picture covers columns 40 to 279. The samples at 37 and 282 stay a little outside,
        // clear of any blending at its edges.
        EXPECT_EQ(image.pixelColor(37, y), QColor(Qt::black)) << y;
        EXPECT_EQ(image.pixelColor(282, y), QColor(Qt::black)) << y;
        EXPECT_EQ(image.pixelColor(317, y), QColor(Qt::black)) << y;
    }
    EXPECT_EQ(image.pixelColor(160, 0), QColor(Qt::red)) << "the picture's top row is on top";
    // Just inside the left edge and above row 90, where red turns to blue.
    EXPECT_EQ(image.pixelColor(45, 40), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(160, 179), QColor(Qt::blue));
}

TEST_F(ProgramPictureTest, FillCoversTheViewAndCropsTopAndBottom) {
    const QImage image = shown(OutputFitMode::fill);
    // Scaled by 2 to 320 × 240: 30 rows cropped at the top and at the bottom, no bars.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(319, 0), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(0, 179), QColor(Qt::blue));
    // The halves meet at row 120 of the 240 scaled rows, which is row 120 - 30 = 90 of the view.
    // The samples sit two rows to either side, away from the blended seam.
    EXPECT_EQ(image.pixelColor(160, 88), QColor(Qt::red)) << "the middle is where the halves meet";
    EXPECT_EQ(image.pixelColor(160, 92), QColor(Qt::blue));
}

}  // namespace
}  // namespace lumetra
