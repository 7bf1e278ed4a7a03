/*
 * Exercises the header's pause, black, freeze and record buttons against a real pipeline and fake
 * receiver and recordings. A button's look is computed from the current state of those objects, so
 * changes made behind the controls' back have to show as well. Pressing record either stops what
 * is running or opens a picker, whose ticks are turned into a start request on confirmation. The
 * tests change the fakes between opening and confirming to pin down which state is read at which
 * moment.
 */
#include "UI/Header/HeaderShowControls.h"

#include "Styles/PipelineTestLooks.h"
#include "TestSupport/FakeShowReceiver.h"
#include "TestSupport/FakeShowRecordings.h"
#include "UI/Kit/Theme.h"

#include <gtest/gtest.h>

#include <map>

namespace lumetra {
namespace {

using Button = HeaderShowControls::Button;
using Entries = std::vector<RecordingCameraEntry>;

class HeaderShowControlsTest : public testing::PipelineFixture {
protected:
    testing::TestCatalogue looks;
    std::unique_ptr<StylePipeline> pipeline = build(looks.catalogue);
    testing::FakeShowReceiver receiver;
    testing::FakeShowRecordings recordings;
    // Declared last because it is built from the three members above; destruction runs in reverse,
    // so it also goes before them.
    HeaderShowControls controls{*pipeline, &receiver, &recordings};
};

TEST_F(HeaderShowControlsTest, ButtonsFollowTheLiveStateWhoeverChangedIt) {
    auto pause = controls.look(Button::pause);
    EXPECT_EQ(pause.label, "PAUSE");
    EXPECT_EQ(pause.help, "Pause all cameras (Ctrl+Shift+P)");
    EXPECT_FALSE(pause.active);
    // The receiver is paused directly, not through the controls. The earlier look is a value taken
    // before that, so it has to be fetched again.
    receiver.pause();
    pause = controls.look(Button::pause);
    EXPECT_EQ(pause.label, "RESUME");
    EXPECT_EQ(pause.icon, "play.fill");
    EXPECT_EQ(pause.activeColor, Theme::live);
    EXPECT_EQ(pause.help, "Resume all cameras (Ctrl+Shift+P)");
    EXPECT_TRUE(pause.active);
    controls.press(Button::pause);
    EXPECT_EQ(receiver.currentMode, ShowReceiver::Mode::running);

    pipeline->setBlackout(true);
    EXPECT_TRUE(controls.look(Button::black).active);
    EXPECT_EQ(controls.look(Button::black).help,
              "Cut the output to black instantly \u2014 pipeline state is preserved (Ctrl+B)");
    controls.press(Button::black);
    EXPECT_FALSE(pipeline->isBlackout());

    controls.press(Button::freeze);
    EXPECT_TRUE(pipeline->isFrozen());
    EXPECT_TRUE(controls.look(Button::freeze).active);
    EXPECT_EQ(controls.look(Button::freeze).help,
              "Hold the current frame on the output (Ctrl+Shift+F)");
    controls.press(Button::freeze);
    EXPECT_FALSE(pipeline->isFrozen());

    // One active target is enough to turn the record button into STOP, even though the controls
    // started nothing.
    recordings.targets = {"output"};
    const auto rec = controls.look(Button::record);
    EXPECT_EQ(rec.label, "STOP");
    EXPECT_EQ(rec.icon, "stop.fill");
    EXPECT_EQ(rec.help, "Stop every active recording (Ctrl+Shift+R)");
}

TEST_F(HeaderShowControlsTest, WithoutReceiverOrStorePauseAndRecAreDisabled) {
    // Black needs only the pipeline, so it stays enabled. Presses on the two disabled buttons must
    // do nothing rather than reach a null pointer.
    HeaderShowControls bare(*pipeline, nullptr, nullptr);
    EXPECT_FALSE(bare.look(Button::pause).enabled);
    EXPECT_FALSE(bare.look(Button::record).enabled);
    EXPECT_TRUE(bare.look(Button::black).enabled);
    EXPECT_EQ(bare.look(Button::record).help, "Pick sources to record (Ctrl+Shift+R)");
    bare.press(Button::pause);
    bare.press(Button::record);
    EXPECT_FALSE(bare.isPickerOpen());
    EXPECT_TRUE(bare.onlineCameras().empty());
}

TEST_F(HeaderShowControlsTest, RecOpensWithEveryCameraAndTheOutputTicked) {
    receiver.cameras = {"camera-a", "clip:1", "camera-b"};
    // camera-a has both names and the playback name wins; clip:1 has only a playback name and
    // camera-b only a slot name. The entries keep the receiver's order.
    receiver.playbackNames = {{"clip:1", "Intro clip"}, {"camera-a", "Playback wins"}};
    receiver.slotNames = {{"camera-a", "Stage left"}, {"camera-b", "Drums"}};
    EXPECT_EQ(
        controls.onlineCameras(),
        (Entries{{"camera-a", "Playback wins"}, {"clip:1", "Intro clip"}, {"camera-b", "Drums"}}));
    // Changing the list before the press shows that the ticks come from the cameras present at
    // opening: camera-x is in, camera-a is not.
    receiver.cameras = {"camera-b", "camera-x"};
    controls.press(Button::record);
    EXPECT_TRUE(controls.isPickerOpen());
    EXPECT_EQ(controls.cameraSelection(), (std::set<std::string>{"camera-b", "camera-x"}));
    EXPECT_TRUE(controls.includesOutput());

    // Closing without confirming starts nothing, and these unticks are not carried over: the next
    // opening ticks everything again.
    controls.setCameraSelected("camera-b", false);
    controls.setIncludeOutput(false);
    controls.closePicker();
    EXPECT_FALSE(controls.isPickerOpen());
    EXPECT_TRUE(recordings.starts.empty());
    controls.press(Button::record);
    EXPECT_EQ(controls.cameraSelection(), (std::set<std::string>{"camera-b", "camera-x"}))
        << "whatever the last opening left";
    EXPECT_TRUE(controls.includesOutput());
}

TEST_F(HeaderShowControlsTest, ConfirmStartsTheTickedCamerasInListOrder) {
    receiver.cameras = {"camera-z", "camera-a", "camera-m"};
    receiver.hints = {{"camera-a", Size{1920, 1080}}};
    controls.press(Button::record);
    controls.setCameraSelected("camera-z", false);
    // Ticking camera-z again makes it the most recent choice, yet it must still come first,
    // because the start follows the receiver's list and not the order of ticking.
    controls.setCameraSelected("camera-z", true);
    receiver.cameras = {"camera-z", "camera-a"};  // camera-m left meanwhile
    controls.confirmStartRecording();
    EXPECT_FALSE(controls.isPickerOpen());
    ASSERT_EQ(recordings.starts.size(), 1u);
    EXPECT_EQ(recordings.starts[0].cameras,
              (Entries{{"camera-z", "camera-z"}, {"camera-a", "camera-a"}}))
        << "list order, the identity as label, the camera that left dropped";
    EXPECT_TRUE(recordings.starts[0].includeOutput);
    // camera-a is the only started camera with a known size, so camera-z gets no entry rather than
    // an empty one.
    EXPECT_EQ(recordings.starts[0].hints,
              (std::map<std::string, Size>{{"camera-a", {1920, 1080}}}));
}

TEST_F(HeaderShowControlsTest, ConfirmWithOutputAloneOrNothing) {
    receiver.cameras = {"camera-a"};
    controls.press(Button::record);
    controls.setCameraSelected("camera-a", false);
    // With no camera ticked the output alone is still worth a start, sent with empty cameras and
    // hints.
    controls.confirmStartRecording();
    ASSERT_EQ(recordings.starts.size(), 1u);
    EXPECT_TRUE(recordings.starts[0].cameras.empty());
    EXPECT_TRUE(recordings.starts[0].includeOutput);
    EXPECT_TRUE(recordings.starts[0].hints.empty());

    // Opening again ticks the camera and the output anew, so both have to be unticked to reach the
    // empty choice. The count then stays at the one start made above.
    controls.press(Button::record);
    controls.setCameraSelected("camera-a", false);
    controls.setIncludeOutput(false);
    controls.confirmStartRecording();
    EXPECT_FALSE(controls.isPickerOpen());
    EXPECT_EQ(recordings.starts.size(), 1u) << "nothing ticked starts nothing";
}

TEST_F(HeaderShowControlsTest, StopStopsARecordingStartedElsewhere) {
    recordings.targets = {"output"};
    // With a target active the press goes to stopAll and leaves the picker closed. The label is
    // back to REC on the next look.
    controls.press(Button::record);
    EXPECT_EQ(recordings.calls, (std::vector<std::string>{"stopAll"}));
    EXPECT_FALSE(controls.isPickerOpen());
    EXPECT_EQ(controls.look(Button::record).label, "REC");
}

}  // namespace
}  // namespace lumetra
