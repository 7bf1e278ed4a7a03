/*
 * Checks the preview's top bar as an operator meets it: which chips show, what a click on each
 * does, and how items give way when the bar gets narrow. Tests set facts on the rig, make a bar,
 * click its children by object name and read the result from the rig's fields. A changed fact
 * reaches the bar when settle() runs the queue, refreshes the bar and lays it out, so it comes
 * between a change and the checks on what is shown.
 */
#include "TestSupport/Qt/TestApplication.h"
#include "UI/Kit/Qt/ProbeAnchor.h"
#include "UI/Preview/Qt/OperatorStatusChipView.h"
#include "UI/Preview/Qt/PersistenceHealthChip.h"
#include "UI/Preview/Qt/PreviewTopBarRig.h"
#include "UI/Preview/Qt/RecordingStatusChip.h"

#include <QAbstractButton>
#include <QTest>

#include <set>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using namespace lumetra::testing;

// Joins the test fixture with the rig, so that the rig's fields read as members in each test.
// SetUp sees to the application object before a test body builds its first widget.
class PreviewTopBarTest : public ::testing::Test, public PreviewTopBarRig {
protected:
    void SetUp() override { testApplication(); }

    // Hides the rig's method of the same name and calls it first. The height is then fixed at 40
    // and the bar shown, which calls for a second settle().
    std::unique_ptr<PreviewTopBar> makeBar(int width = 1400) {
        auto bar = PreviewTopBarRig::makeBar(width);
        bar->resize(width, 40);
        bar->show();
        settle(*bar);
        return bar;
    }

    // Finds a chip even when the bar has no room for it, and gives null when no child has the
    // name. Finding a chip therefore does not prove that it is shown; shown() answers that.
    QAbstractButton* chip(PreviewTopBar& bar, const QString& name) {
        return bar.findChild<QAbstractButton*>(name);
    }

    bool shown(PreviewTopBar& bar, const QString& name) {
        const auto items = bar.visibleItems();
        return std::any_of(items.begin(), items.end(),
                           [&](QWidget* widget) { return widget->objectName() == name; });
    }
};

TEST_F(PreviewTopBarTest, ShowStateChipsEndTheirStateWhenClicked) {
    pipeline->setBlackout(true);
    pipeline->setFrozen(true);
    show.currentMode = ShowReceiver::Mode::paused;
    output.setTestPattern(true);
    auto bar = makeBar();
    for (const char* name : {"chip.blackout", "chip.frozen", "chip.paused", "chip.testPattern"}) {
        EXPECT_TRUE(shown(*bar, name)) << name;
    }
    // The checks after each click read the state itself, before the bar is refreshed, so they
    // prove the click's effect and not just a vanished chip.
    QTest::mouseClick(chip(*bar, "chip.blackout"), Qt::LeftButton);
    EXPECT_FALSE(pipeline->isBlackout());
    QTest::mouseClick(chip(*bar, "chip.frozen"), Qt::LeftButton);
    EXPECT_FALSE(pipeline->isFrozen());
    QTest::mouseClick(chip(*bar, "chip.paused"), Qt::LeftButton);
    EXPECT_EQ(show.resumes, 1);
    QTest::mouseClick(chip(*bar, "chip.testPattern"), Qt::LeftButton);
    EXPECT_FALSE(output.testPattern());
    settle(*bar);
    for (const char* name : {"chip.blackout", "chip.frozen", "chip.paused", "chip.testPattern"}) {
        EXPECT_FALSE(shown(*bar, name)) << name;
    }
    // Detach and settings stay; both do what they say.
    QTest::mouseClick(chip(*bar, "preview.detach"), Qt::LeftButton);
    QTest::mouseClick(chip(*bar, "preview.settings"), Qt::LeftButton);
    EXPECT_EQ(detached, 1);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(chip(*bar, "preview.settings")->toolTip(), "Settings (Ctrl+,)");
}

TEST_F(PreviewTopBarTest, RecFailedDismissesEveryFailure) {
    failures = {{RecordingTarget::output(), "disk full"},
                {RecordingTarget::camera("phone-a"), "no frames"}};
    auto bar = makeBar();
    EXPECT_TRUE(shown(*bar, "preview.recording"));
    auto* failed = chip(*bar, "preview.recFailed");
    ASSERT_NE(failed, nullptr);
    // The failures sit in a map, so the lines follow the order of the targets and not the order of
    // the list above: the camera comes before the output.
    EXPECT_EQ(failed->toolTip(), "phone-a: no frames\nOutput: disk full\nClick to dismiss.");
    QTest::mouseClick(failed, Qt::LeftButton);
    EXPECT_TRUE(failures.empty());
    settle(*bar);
    EXPECT_FALSE(shown(*bar, "preview.recording"));
}

TEST_F(PreviewTopBarTest, OperatorChipsDismissOnlyTheirOwnWarning) {
    receiver.guests = 2;
    // Four departures are one more than the bar shows singly: three get their own chip and the
    // fourth is counted as +1.
    for (int i = 0; i < 4; ++i) {
        receiver.departures.push_back(
            {"cam" + std::to_string(i), std::to_string(i), "Cam " + std::to_string(i), i});
    }
    auto bar = makeBar(1800);
    ASSERT_NE(chip(*bar, "chip.cameraLeft.cam1"), nullptr);
    EXPECT_EQ(chip(*bar, "chip.cameraLeftMore")->text(), "+1");
    QTest::mouseClick(chip(*bar, "chip.cameraLeft.cam1"), Qt::LeftButton);
    settle(*bar);
    // With 4 - 1 = 3 left, each has its own chip again and the counting chip goes.
    EXPECT_EQ(receiver.departures.size(), 3u);
    EXPECT_TRUE(shown(*bar, "chip.cameraLeft.cam0"));
    EXPECT_TRUE(shown(*bar, "chip.cameraLeft.cam3"));
    EXPECT_FALSE(shown(*bar, "chip.cameraLeftMore"));
    EXPECT_EQ(receiver.guests, 2);
    // A chip that cannot be dismissed ignores clicks.
    receiver.departures.push_back({"cam9", "9", "Cam 9", 1});
    settle(*bar);
    QTest::mouseClick(chip(*bar, "chip.cameraLeftMore"), Qt::LeftButton);
    EXPECT_EQ(receiver.guests, 2);
    QTest::mouseClick(chip(*bar, "chip.rescan"), Qt::LeftButton);
    settle(*bar);
    EXPECT_EQ(receiver.guests, 0);
    EXPECT_FALSE(shown(*bar, "chip.rescan"));
    // Four at first, one dismissed, one added: neither the counting chip nor the rescan chip
    // removed a departure.
    EXPECT_EQ(receiver.departures.size(), 4u);
}

TEST_F(PreviewTopBarTest, TheOutputChipOpensTheOutputAndCountsCamerasWithoutTheDemo) {
    // Opened this session, then closed, with only the demo camera: no chip.
    presence.update(OutputPresence::State::fullscreen("Stage"));
    presence.update(OutputPresence::State::closed());
    receiver.connected = {"demo-source"};
    auto bar = makeBar();
    EXPECT_FALSE(shown(*bar, "chip.output"));
    // A camera beside the demo source is enough for the closed output to be worth a chip.
    receiver.connected.insert("phone-a");
    settle(*bar);
    ASSERT_TRUE(shown(*bar, "chip.output"));
    EXPECT_EQ(chip(*bar, "chip.output")->text(), "OUTPUT OFF");
    QTest::mouseClick(chip(*bar, "chip.output"), Qt::LeftButton);
    // The chip runs the same callback as the detach button.
    EXPECT_EQ(detached, 1);
    const QImage off = chip(*bar, "chip.output")->grab().toImage();
    presence.update(OutputPresence::State::parked());
    settle(*bar);
    EXPECT_EQ(chip(*bar, "chip.output")->text(), "PARKED");
    // The chip's kept drawing follows its text and tone; a press dims it, a release restores it.
    const QImage parked = chip(*bar, "chip.output")->grab().toImage();
    EXPECT_NE(parked, off);
    chip(*bar, "chip.output")->setDown(true);
    EXPECT_NE(chip(*bar, "chip.output")->grab().toImage(), parked);
    chip(*bar, "chip.output")->setDown(false);
    EXPECT_EQ(chip(*bar, "chip.output")->grab().toImage(), parked);
}

// The recording chip takes the width of the layout it shows, so REC FAILED stands right beside
// the live chip and the room it leaves goes to the items after it.
TEST_F(PreviewTopBarTest, TheRecordingChipTakesTheWidthOfTheLayoutItShows) {
    // The size needs the 64-bit literal: 2300 shifted by 20 is 2,411,724,800, more than a 32-bit
    // int holds.
    record(RecordingTarget::output(), "Output", 3725, 2300LL << 20);
    record(RecordingTarget::camera("phone-a"), "Stage left", 3600, 900LL << 20);
    lowDisk = "Only 3.1 GB left on the recordings disk.";
    failures = {{RecordingTarget::camera("phone-b"), "no frames"}};
    // A long name competes for the bar's width, so the recording chip has to change its layout on
    // the way down.
    receiver.camera = "Front of house wide angle phone on the balcony rail";
    auto bar = makeBar();
    auto* recording = bar->findChild<RecordingStatusChip*>("preview.recording");
    ASSERT_NE(recording, nullptr);
    std::set<int> forms;
    // Offers each width from 0 to 1999 and collects the distinct answers. These are the widths of
    // the chip's layouts, and the loop below holds the real chip to them.
    for (int offer = 0; offer < 2000; ++offer) {
        forms.insert(recording->widthFitting(offer));
    }
    ASSERT_EQ(forms.size(), 3u) << "full, compact and minimal";
    std::set<RecordingStatusChip::Model::LiveVariant> seen;
    // Down to where it leaves beside the buttons.
    for (int width = 1400; width >= 300; width -= 10) {
        bar->resize(width, 40);
        settle(*bar);
        if (!shown(*bar, "preview.recording")) {
            break;
        }
        EXPECT_TRUE(forms.contains(recording->width())) << width << ": " << recording->width();
        const QRect failed = recording->failureChip().geometry();
        // QRect's right() is the last column inside, so a chip flush with the right edge ends at
        // width - 1.
        EXPECT_EQ(failed.right(), recording->width() - 1) << width;
        // The elapsed time's probe bounds: after the icon, inside the live chip.
        const auto elapsed = ProbeAnchor::bounds(recording, "preview.recDuration");
        ASSERT_TRUE(elapsed) << width;
        EXPECT_GT(elapsed->width(), 0) << width;
        EXPECT_GT(elapsed->left(), 0) << width;
        EXPECT_LT(elapsed->right(), failed.left()) << width;
        // Gathers the layouts met on the way down, to prove below that none of the three is
        // skipped.
        seen.insert(*recording->shownVariant());
    }
    EXPECT_EQ(seen.size(), 3u) << "every layout shows at some width";
}

TEST_F(PreviewTopBarTest, ANarrowBarKeepsTheButtonsAndHiddenItemsKeepTheirPlaceAndState) {
    receiver.camera = "Stage Left";
    // A damaged state file gives the persistence chip something to report, which the narrow part
    // of the test relies on.
    health->record(
        {"compositions", PersistenceHealth::Issue::Kind::corrupt, "bad JSON", std::nullopt, {}});
    auto bar = makeBar();
    EXPECT_TRUE(shown(*bar, "preview.camera"));
    // The text is in capitals for display, while the tooltip keeps the name as it was given.
    EXPECT_EQ(chip(*bar, "preview.camera")->text(), "STAGE LEFT");
    EXPECT_EQ(chip(*bar, "preview.camera")->toolTip(), "Stage Left");
    // The camera's name is a label: no outline, no focus, no pointing hand, no press.
    auto* camera = qobject_cast<PreviewCapsule*>(chip(*bar, "preview.camera"));
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->look().border.has_value());
    EXPECT_FALSE(camera->isActionable());
    EXPECT_EQ(camera->focusPolicy(), Qt::NoFocus);
    EXPECT_NE(camera->cursor().shape(), Qt::PointingHandCursor);
    // Press and release are sent apart, since a full click would be over before isDown() could be
    // read.
    QTest::mousePress(camera, Qt::LeftButton);
    EXPECT_FALSE(camera->isDown());
    QTest::mouseRelease(camera, Qt::LeftButton);
    auto* save = bar->findChild<PersistenceHealthChip*>("chip.persistence");
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(shown(*bar, "chip.persistence"));
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(save->detailsOpen());
    // The bar runs along the preview's top: the details hang below the chip.
    ASSERT_NE(save->popover(), nullptr);
    // Both sides are in screen coordinates: the popover's own top against the chip's lower edge
    // mapped to the screen.
    EXPECT_GT(save->popover()->geometry().top(), save->mapToGlobal(QPoint(0, save->height())).y());
    // Narrow: the persistence chip (the lowest priority) leaves first, the buttons stay.
    bar->resize(150, 40);
    settle(*bar);
    EXPECT_FALSE(shown(*bar, "chip.persistence"));
    EXPECT_TRUE(shown(*bar, "preview.detach"));
    EXPECT_TRUE(shown(*bar, "preview.settings"));
    // An item without room is parked far to the left of the bar. It stays the same widget, so its
    // probe anchor and its open details are still there when the bar grows again.
    EXPECT_EQ(save->geometry().x(), -20000);
    const auto anchors = ProbeAnchor::anchors(bar.get());
    EXPECT_TRUE(anchors.contains("chip.persistence"));
    EXPECT_TRUE(save->detailsOpen());
    bar->resize(1400, 40);
    settle(*bar);
    EXPECT_TRUE(shown(*bar, "chip.persistence"));
    EXPECT_TRUE(save->detailsOpen());
}

}  // namespace
}  // namespace lumetra
