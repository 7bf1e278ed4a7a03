/*
 * Drives the scrubber with slider, key and mouse events over a playback double and checks which
 * seeks and pauses reach it. The double starts at 30 s of a 100 s clip, which is where the
 * expected 0:30 and 1:40 come from. State set on the double shows in the scrubber's buttons after
 * the queue has run.
 */
#include "Recording/PreviewPlayback.h"
#include "TestSupport/Qt/LiveStackTest.h"
#include "UI/Preview/Qt/PlaybackScrubber.h"
#include "UI/Preview/Qt/PreviewCapsule.h"
#include "UI/Preview/Qt/PreviewPlaybackDouble.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using namespace lumetra::testing;

class PlaybackScrubberTest : public LiveStackTest {
protected:
    PreviewPlaybackDouble playback;
};

TEST_F(PlaybackScrubberTest, ADragSeeksOnceOnReleaseAndNeverIntoTheLastFifthOfASecond) {
    PlaybackScrubber scrubber(playback, *queue, {});
    scrubber.resize(500, 34);
    scrubber.show();
    EXPECT_EQ(scrubber.elapsedText(), "0:30");
    EXPECT_EQ(scrubber.totalText(), "1:40");
    QSlider& slider = scrubber.slider();
    // Stands for pressing the thumb: until it is released, value changes move the text but must
    // not seek.
    slider.setSliderDown(true);
    EXPECT_TRUE(scrubber.isEditing());
    slider.setValue(500);
    slider.setValue(1000);
    EXPECT_TRUE(playback.seeks.empty());
    // The elapsed time follows the thumb.
    EXPECT_EQ(scrubber.elapsedText(), "1:40");
    slider.setSliderDown(false);
    ASSERT_EQ(playback.seeks.size(), 1u);
    // The release at the very end asks for 100 s and is held to 100 - 0.2 = 99.8. The text below
    // drops the fraction, so it reads 1:39.
    EXPECT_DOUBLE_EQ(playback.seeks[0], 99.8);
    EXPECT_FALSE(scrubber.dragFraction().has_value());
    EXPECT_EQ(scrubber.elapsedText(), "1:39");
    // A keyboard step seeks at once.
    slider.setFocus();
    QTest::keyClick(&slider, Qt::Key_Home);
    ASSERT_EQ(playback.seeks.size(), 2u);
    EXPECT_DOUBLE_EQ(playback.seeks[1], 0);
}

TEST_F(PlaybackScrubberTest, SpacePausesWhileTheScrubberHasTheFocusOnly) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* scrubber = new PlaybackScrubber(playback, *queue, {}, &window);
    row->addWidget(field);
    row->addWidget(scrubber);
    window.resize(700, 40);
    window.show();
    window.activateWindow();
    // Keyboard focus needs an active window, so the test stops here if the window system does not
    // grant it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    scrubber->slider().setFocus();
    // The key goes to whichever widget really holds the focus, so the test also covers where the
    // focus landed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(playback.paused);
    queue->runUntilIdle();
    EXPECT_EQ(scrubber->toggleButton().toolTip(), "Resume playback");
    EXPECT_EQ(scrubber->toggleButton().accessibleName(), "Play");
    QTest::mouseClick(&scrubber->toggleButton(), Qt::LeftButton);
    EXPECT_FALSE(playback.paused);
    field->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(field->text(), " ");
    EXPECT_FALSE(playback.paused);
}

TEST_F(PlaybackScrubberTest, NoDurationDisablesTheSlider) {
    // The length is set before the scrubber is made. The position is still 30, yet the elapsed
    // text must read 0:00.
    playback.length = 0;
    PlaybackScrubber scrubber(playback, *queue, {});
    EXPECT_FALSE(scrubber.slider().isEnabled());
    EXPECT_EQ(scrubber.elapsedText(), "0:00");
    EXPECT_EQ(scrubber.totalText(), "0:00");
}

}  // namespace
}  // namespace lumetra
