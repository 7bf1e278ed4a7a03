/*
 * Drives the camera view with no camera picture, checking its draw timer, its output tap and its
 * black background. The fixture supplies a manual queue whose clock doubles as the media time, so
 * time moves only when a test advances it. Each test creates its own composer before the view that
 * uses it.
 */
#include "UI/MetalCameraView.h"

#include "Diagnostics/FrameTimeAggregator.h"
#include "Platform/ManualMainQueue.h"
#include "Render/FrameComposer.h"
#include "TestSupport/FakeCameraReceiver.h"
#include "UI/TestApplication.h"

#include <QImage>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

class MetalCameraViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::testApplication();
        queue->adoptCurrentThread();
    }

    // Hands out raw pointers and a callback that captures the fixture. The composer must outlive
    // the view, hence the order of declaration in the tests.
    MetalCameraView::Services services(FrameComposer& composer) {
        return {.composer = &composer,
                .mainQueue = queue.get(),
                .frameTimes = &frameTimes,
                .mediaTime = [this] { return queue->now(); },
                .hasDevice = [] { return true; }};
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    FrameTimeAggregator frameTimes{240};
    std::shared_ptr<testing::FakeCameraReceiver> receiver =
        std::make_shared<testing::FakeCameraReceiver>();
};

TEST_F(MetalCameraViewTest, DrawsOnATimerAtThePacingRateOrOnceWhenAsked) {
    using Decision = RenderPacingPolicy::Decision;
    FrameComposer composer([] { return nullptr; });
    MetalCameraView view({.receiver = receiver}, services(composer));
    // The interval is in whole milliseconds, so the division truncates: 16 for 60 draws a second
    // and 33 for 30. Zero means that no timer is running.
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

TEST_F(MetalCameraViewTest, AHiddenViewStillFeedsTheRecordingEveryDraw) {
    FrameComposer composer([] { return nullptr; });
    int fed = 0;
    MetalCameraView view({.receiver = receiver,
                          .outputFrameTap = [&](const std::optional<ProgramFrame>&) { ++fed; },
                          .outputRecordingActive = true},
                         services(composer));
    // The view is never shown, so the draws are called by hand. The clock moves on by one frame
    // between them, and each draw must reach the tap even though there is no picture.
    ASSERT_FALSE(view.isVisible());
    for (int i = 0; i < 3; ++i) {
        view.drawNow();
        queue->advance(1.0 / 60);
    }
    EXPECT_EQ(fed, 3);
}

TEST_F(MetalCameraViewTest, WithoutAPictureTheViewIsBlack) {
    FrameComposer composer([] { return nullptr; });
    MetalCameraView view({.receiver = receiver}, services(composer));
    view.resize(32, 18);
    view.drawNow();
    const QImage grabbed = view.grab().toImage();
    // Checked first so that the points below, two opposite corners and the centre, lie inside the
    // image.
    ASSERT_EQ(grabbed.width(), 32);
    for (QPoint p : {QPoint(0, 0), QPoint(16, 9), QPoint(31, 17)}) {
        EXPECT_EQ(grabbed.pixelColor(p), QColor(Qt::black));
    }
}

}  // namespace
}  // namespace lumetra
