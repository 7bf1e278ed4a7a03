// The session picker inside the real record popover of the header's REC button.
#include "UI/Recordings/Qt/SessionPicker.h"

#include "TestSupport/FakeShowReceiver.h"
#include "TestSupport/FakeShowRecordings.h"
#include "TestSupport/Qt/LiveStackTest.h"
#include "UI/Header/Qt/HeaderActionButton.h"
#include "UI/Header/Qt/HeaderShowControlsGrid.h"
#include "UI/Kit/Qt/DarkAppearance.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Kit/Theme.h"
#include "UI/Recordings/Qt/PickerCheckbox.h"
#include "UI/Recordings/Qt/RecordPopover.h"
#include "UI/Recordings/Qt/RowButton.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using Button = HeaderShowControls::Button;
using Entries = std::vector<RecordingCameraEntry>;
using Identities = std::set<std::string>;

// Each test drives the widgets through real clicks and keys, then reads the outcome from the
// controls and from the list of starts the fake recordings keep. The pipeline, the queue and their
// setup come from LiveStackTest, so its SetUp has to run first.
class SessionPickerTest : public testing::LiveStackTest {
protected:
    void SetUp() override {
        LiveStackTest::SetUp();
        buildPipeline();
        // The receiver's order b, a, c differs from the alphabetical one, so a list sorted by
        // identity would fail the order checks. Only cam-a gets a slot name; the other two have to
        // fall back to their identity.
        receiver.cameras = {"cam-b", "cam-a", "cam-c"};
        receiver.slotNames["cam-a"] = "Stage left";
        controls.emplace(*pipeline, &receiver, &recordings);
        grid.emplace(*controls, *queue, std::vector<ObservableObject*>{pipeline.get()});
        // The factory has to be set before open() clicks REC, because open() expects the popover's
        // content to be a SessionPicker.
        grid->setSessionPicker(SessionPicker::factory());
        grid->show();
    }

    // Returns null when no popover appeared or its content is another widget. The EXPECT only
    // records a failure and goes on, so the pointer is checked again before use, and callers
    // assert on the result.
    SessionPicker* open() {
        grid->button(Button::record)->click();
        auto* popover = grid->recordPopover();
        EXPECT_TRUE(popover && popover->isVisible());
        return popover ? dynamic_cast<SessionPicker*>(popover->content()) : nullptr;
    }
    // A popover that was never created counts as not visible, so this can be asked at any point of
    // a test.
    bool popoverVisible() const {
        return grid->recordPopover() && grid->recordPopover()->isVisible();
    }
    // The colour drawn at a point of a widget, over the popover's panel.
    QColor pixel(QWidget* widget, QPoint at) const {
        // The whole popover is grabbed, not the widget alone, so whatever the widget leaves
        // transparent shows the panel behind it. mapTo gives logical coordinates while pixelColor
        // takes image pixels; the two agree at a device pixel ratio of 1.
        return grid->recordPopover()->grab().toImage().pixelColor(
            widget->mapTo(grid->recordPopover(), at));
    }

    testing::FakeShowReceiver receiver;
    testing::FakeShowRecordings recordings;
    // These two are optional because they need the pipeline, which exists only once SetUp has
    // built it. The grid is built on the controls and the controls on the fakes, so with this
    // declaration order the grid is destroyed first and the fakes last.
    std::optional<HeaderShowControls> controls;
    std::optional<HeaderShowControlsGrid> grid;
};

TEST_F(SessionPickerTest, ListsEveryCameraTickedInOrderAndStartsTheTickedOnesInListOrder) {
    auto* picker = open();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->width(), 260);
    const auto anchors = ProbeAnchor::anchors(picker);
    for (const char* name :
         {"picker.output", "picker.camera.cam-a", "picker.camera.cam-b", "picker.camera.cam-c"}) {
        EXPECT_TRUE(anchors.contains(name)) << name;
    }
    // Shown in the receiver's order, each labelled by its slot name or its identity.
    EXPECT_LT(anchors.at("picker.camera.cam-b").top(), anchors.at("picker.camera.cam-a").top());
    EXPECT_LT(anchors.at("picker.camera.cam-a").top(), anchors.at("picker.camera.cam-c").top());
    EXPECT_EQ(picker->cameraCheckbox("cam-a")->text(), "Stage left");
    for (const char* identity : {"cam-a", "cam-b", "cam-c"}) {
        EXPECT_TRUE(picker->cameraCheckbox(identity)->isOn()) << identity;
    }
    EXPECT_TRUE(picker->outputCheckbox()->isOn());
    EXPECT_TRUE(picker->outputWarning()->isHidden());
    // With at least one camera listed there is no empty line at all, not a hidden one.
    EXPECT_EQ(picker->emptyLine(), nullptr);

    // a off, b off and on again: the session takes b before c, as listed.
    QTest::mouseClick(picker->cameraCheckbox("cam-a"), Qt::LeftButton);
    QTest::mouseClick(picker->cameraCheckbox("cam-b"), Qt::LeftButton);
    EXPECT_FALSE(picker->cameraCheckbox("cam-b")->isOn());
    QTest::mouseClick(picker->cameraCheckbox("cam-b"), Qt::LeftButton);
    // The selection is a set and so sorted by identity; it cannot carry the list order. That order
    // shows only in the entries of the start below.
    EXPECT_EQ(controls->cameraSelection(), (Identities{"cam-b", "cam-c"}));
    QTest::mouseClick(picker->startButton(), Qt::LeftButton);
    EXPECT_FALSE(popoverVisible());
    ASSERT_EQ(recordings.starts.size(), 1u);
    // Neither camera has a slot name, so both fields of each entry read the same.
    EXPECT_EQ(recordings.starts[0].cameras, (Entries{{"cam-b", "cam-b"}, {"cam-c", "cam-c"}}));
    EXPECT_TRUE(recordings.starts[0].includeOutput);
}

TEST_F(SessionPickerTest, NothingTickedDimsStartAndReturnDoesNothingTheWarningFollowsAtOnce) {
    auto* picker = open();
    ASSERT_NE(picker, nullptr);
    // At half height the rounded end reaches furthest out, so a point 4 pixels in lies on the
    // button's fill and shows its state by colour.
    const QPoint capsuleEdge(4, picker->startButton()->height() / 2);
    EXPECT_EQ(pixel(picker->startButton(), capsuleEdge).rgb(), toQColor(Theme::danger).rgb());

    QTest::mouseClick(picker->outputCheckbox(), Qt::LeftButton);
    EXPECT_FALSE(picker->outputCheckbox()->isOn());
    EXPECT_FALSE(picker->outputWarning()->isHidden()) << "at once, without another event";
    EXPECT_TRUE(ProbeAnchor::anchors(picker).contains("picker.outputWarning"));
    // The warning's bottom edge in popover coordinates. A popover that kept its old height would
    // cut the warning off, which the visibility check alone would not notice.
    const QPoint warningBottom = picker->outputWarning()->mapTo(
        grid->recordPopover(), QPoint(0, picker->outputWarning()->height()));
    EXPECT_GT(grid->recordPopover()->height(), warningBottom.y()) << "the popover grew with it";
    for (const char* identity : {"cam-a", "cam-b", "cam-c"}) {
        QTest::mouseClick(picker->cameraCheckbox(identity), Qt::LeftButton);
    }
    // Output and all three cameras are now unticked, the one combination that leaves nothing to
    // start.
    EXPECT_FALSE(picker->canStart());
    EXPECT_FALSE(picker->startButton()->isEnabled());
    EXPECT_EQ(pixel(picker->startButton(), capsuleEdge).rgb(), toQColor(Theme::surface).rgb());
    // The key goes to the picker and not to the button, so disabling the button is not enough: the
    // key path has to check for itself that a start is possible.
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_TRUE(popoverVisible());
    EXPECT_TRUE(recordings.starts.empty());

    // One tick is enough to bring Start back, and the output counts as one. The start that follows
    // carries an empty camera list.
    QTest::mouseClick(picker->outputCheckbox(), Qt::LeftButton);
    EXPECT_TRUE(picker->outputWarning()->isHidden());
    EXPECT_TRUE(picker->startButton()->isEnabled());
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_FALSE(popoverVisible());
    ASSERT_EQ(recordings.starts.size(), 1u);
    EXPECT_TRUE(recordings.starts[0].cameras.empty());
}

TEST_F(SessionPickerTest, WithoutCamerasTheOutputAloneStarts) {
    // Emptied before open(), since the picker has to find no cameras when it is built.
    receiver.cameras = {};
    auto* picker = open();
    ASSERT_NE(picker, nullptr);
    ASSERT_NE(picker->emptyLine(), nullptr);
    EXPECT_EQ(picker->emptyLine()->text(), "No online cameras to record.");
    EXPECT_TRUE(picker->startButton()->isEnabled());
    QTest::mouseClick(picker->startButton(), Qt::LeftButton);
    ASSERT_EQ(recordings.starts.size(), 1u);
    EXPECT_TRUE(recordings.starts[0].cameras.empty());
    EXPECT_TRUE(recordings.starts[0].includeOutput);
}

TEST_F(SessionPickerTest, TheEmptySpaceOfARowTogglesItAndEscapeCancels) {
    auto* picker = open();
    ASSERT_NE(picker, nullptr);
    PickerCheckbox* box = picker->cameraCheckbox("cam-c");
    // Right of the label, inside the row.
    const QPoint empty(box->width() - 3, box->height() / 2);
    // Guards the test itself: were the row no wider than its size hint, the click would land on
    // the label and prove nothing about the empty space.
    ASSERT_GT(empty.x(), box->sizeHint().width());
    QTest::mouseClick(box, Qt::LeftButton, {}, empty);
    EXPECT_FALSE(box->isOn());
    EXPECT_EQ(controls->cameraSelection(), (Identities{"cam-a", "cam-b"}));
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_FALSE(popoverVisible());
    // Escape has to close the popover and also reset the controls' own picker state; either one
    // could be left behind without the other.
    EXPECT_FALSE(controls->isPickerOpen());
    EXPECT_TRUE(recordings.starts.empty());
}

// A camera that left after the picker opened stays ticked: the start stays possible and then
// records nothing of it.
TEST_F(SessionPickerTest, AStaleSelectionKeepsStartEnabledAndStartsNothing) {
    auto* picker = open();
    ASSERT_NE(picker, nullptr);
    QTest::mouseClick(picker->outputCheckbox(), Qt::LeftButton);
    QTest::mouseClick(picker->cameraCheckbox("cam-a"), Qt::LeftButton);
    QTest::mouseClick(picker->cameraCheckbox("cam-b"), Qt::LeftButton);
    // Only cam-c is still ticked, and now it is gone. Start stays enabled because the tick is
    // counted, not the camera's presence. The click then finds no camera and no output to record,
    // so the popover closes and no start reaches the recordings.
    receiver.cameras = {"cam-a", "cam-b"};
    EXPECT_TRUE(picker->startButton()->isEnabled());
    QTest::mouseClick(picker->startButton(), Qt::LeftButton);
    EXPECT_FALSE(popoverVisible());
    EXPECT_TRUE(recordings.starts.empty());
}

// Names are the operator's text, never markup.
TEST_F(SessionPickerTest, ACameraNamedLikeMarkupShowsAsTyped) {
    receiver.cameras = {"cam-x"};
    receiver.slotNames["cam-x"] = "<b>x</b>";
    auto* picker = open();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->cameraCheckbox("cam-x")->text(), "<b>x</b>");
    // A QLabel left at its default AutoText guesses from the text whether it is markup, so every
    // label in the picker has to be set to plain text explicitly.
    for (auto* label : picker->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    // Drawn as eight characters: wider than the bold one of markup.
    EXPECT_GT(picker->cameraCheckbox("cam-x")->sizeHint().width(),
              QFontMetrics(picker->cameraCheckbox("cam-x")->font()).horizontalAdvance("x") + 40);
}

}  // namespace
}  // namespace lumetra
