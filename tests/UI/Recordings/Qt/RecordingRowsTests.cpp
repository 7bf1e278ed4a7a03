// The session groups, their clip rows and the standalone rows as value views.
#include "UI/Recordings/Qt/RecordingRows.h"

#include "TestSupport/Qt/TestApplication.h"
#include "UI/Recordings/Qt/RowButton.h"
#include "UI/Recordings/RecordingLooks.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using namespace std::chrono;

// Builds a finished clip as a plain value, with no file behind it. The id is random, so clips with
// equal labels still differ. 75 seconds read as 1:15 in a row, and 2048 bytes as 2 KB.
Recording clip(std::string label, bool truncated = false) {
    Recording r;
    r.id = UUID::random();
    r.target = RecordingTarget::camera("cam-" + label);
    r.displayLabel = std::move(label);
    r.fileName = r.displayLabel + ".mp4";
    r.startedAt = sys_days{2025y / 3 / 1} + 10h;
    r.durationSeconds = 75;
    r.width = 1280;
    r.height = 720;
    r.sizeBytes = 2048;
    // The field can also be unset, and stays so unless the caller asks for a truncated clip.
    if (truncated) {
        r.truncated = true;
    }
    return r;
}

// Lists a menu's entries in order, with "-" for a separator, and deletes the menu. Pass one made
// without a parent and don't touch it afterwards. No action is triggered.
QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? "-" : action->text());
    }
    delete menu;
    return texts;
}

TEST(RecordingRows, StandaloneRowTogglesItsLookKeepsNamesPlainAndRedrawsOnlyOnChange) {
    testing::testApplication();
    int plays = 0;
    int deletes = 0;
    // The middle callback is left empty: nothing in this test triggers it, and the menu still
    // lists all its entries.
    RecordingRow row({[&] { ++plays; }, {}, [&] { ++deletes; }});
    auto recording = clip("<b>x</b>", true);
    // The result tells whether the row took new values, so the first call gives true and a repeat
    // gives false.
    EXPECT_TRUE(row.setValues(recording, false));
    EXPECT_FALSE(row.setValues(recording, false)) << "same values, nothing rebuilt";
    EXPECT_EQ(row.titleLine()->text(), "<b>x</b>");
    EXPECT_TRUE(row.subtitleLine()->text().contains("1:15 \u00B7 1280x720 \u00B7 2 KB"));
    EXPECT_EQ(row.playButton()->text(), "PLAY");
    EXPECT_EQ(row.panelLook(), RecordingLooks::recordingRow(false));
    // A child counts as visible only once its window is shown, so the chip is checked after this.
    row.show();
    EXPECT_TRUE(row.findChild<TruncatedChip*>()->isVisible());
    EXPECT_EQ(menuTexts(row.makeMenu(nullptr)),
              (QStringList{"Play", "Show in File Manager", "-", "Delete"}));

    // The same recording with another playing flag is a change too.
    EXPECT_TRUE(row.setValues(recording, true));
    EXPECT_EQ(row.playButton()->text(), "STOP CLIP");
    EXPECT_EQ(row.playButton()->toolTip(), "Stop clip playback");
    EXPECT_EQ(row.panelLook(), RecordingLooks::recordingRow(true));
    EXPECT_EQ(menuTexts(row.makeMenu(nullptr)).front(), "Stop");
    QTest::mouseClick(row.playButton(), Qt::LeftButton);
    EXPECT_EQ(plays, 1);
    EXPECT_EQ(deletes, 0) << "nothing is deleted from the row itself";

    recording.truncated.reset();
    // The chip is hidden and not removed: findChild must still find it for the next check.
    row.setValues(recording, true);
    EXPECT_FALSE(row.findChild<TruncatedChip*>()->isVisible());
}

TEST(RecordingRows, SessionGroupHeaderTakeButtonsAndTheActiveClip) {
    testing::testApplication();
    // One log for all five callbacks, so the final comparison checks which callback ran, for which
    // clip and in what order.
    std::vector<std::string> calls;
    SessionGroupView view({[&](const Recording& r) { calls.push_back("take " + r.displayLabel); },
                           [&] { calls.push_back("play"); },
                           [&](const Recording& r) { calls.push_back("show " + r.displayLabel); },
                           [&](const Recording& r) { calls.push_back("delete " + r.displayLabel); },
                           [&] { calls.push_back("delete session"); }});
    RecordingSessionGroup group{UUID::random(), "Session \u00B7 03/01/25 10:00", {}, {clip("A")}};
    // One clip gives the singular header; the same view is given two further on.
    view.setValues(group, false, std::nullopt);
    EXPECT_EQ(view.headerLine()->text(), "SESSION \u00B7 1 CLIP");
    EXPECT_EQ(view.labelLine()->text(), "Session \u00B7 03/01/25 10:00");

    group.recordings.push_back(clip("B"));
    // Not playing: no take button and no highlight, whatever the active clip.
    view.setValues(group, false, group.recordings[1].id);
    ASSERT_EQ(view.clipRows().size(), 2u);
    // Shown before the take buttons are checked: under a hidden parent they would be invisible
    // anyway and the check would prove nothing.
    view.show();
    EXPECT_EQ(view.headerLine()->text(), "SESSION \u00B7 2 CLIPS");
    EXPECT_EQ(view.playButton()->text(), "PLAY SESSION");
    for (auto* row : view.clipRows()) {
        EXPECT_FALSE(row->takeButton()->isVisible());
        EXPECT_EQ(row->panelLook(), RecordingLooks::sessionClip(false));
    }

    // Playing with B on the program: A reads TAKE, B reads LIVE and keeps its button.
    view.setValues(group, true, group.recordings[1].id);
    EXPECT_EQ(view.playButton()->text(), "STOP SESSION");
    EXPECT_EQ(view.panelLook(), RecordingLooks::sessionGroup(true));
    EXPECT_EQ(view.clipRows()[0]->takeButton()->text(), "TAKE");
    EXPECT_EQ(view.clipRows()[1]->takeButton()->text(), "LIVE");
    EXPECT_EQ(view.clipRows()[1]->panelLook(), RecordingLooks::sessionClip(true));
    QTest::mouseClick(view.clipRows()[0]->takeButton(), Qt::LeftButton);
    // A LIVE button still works as a take button, so this logs "take B".
    QTest::mouseClick(view.clipRows()[1]->takeButton(), Qt::LeftButton);
    QTest::mouseClick(view.playButton(), Qt::LeftButton);
    QTest::mouseClick(view.deleteButton(), Qt::LeftButton);
    EXPECT_EQ(view.deleteButton()->toolTip(), "Delete this session and all its clips");
    EXPECT_EQ(menuTexts(view.makeMenu(nullptr)), QStringList{"Delete Session"});
    EXPECT_EQ(menuTexts(view.clipRows()[0]->makeMenu(nullptr)),
              (QStringList{"Show in File Manager", "-", "Delete"}));
    // This menu belongs to the view, so it isn't deleted here. All its actions are triggered, and
    // the separator among them adds nothing to the log.
    for (QAction* action : view.clipRows()[1]->makeMenu(&view)->actions()) {
        action->trigger();
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"take A", "take B", "play", "delete session",
                                               "show B", "delete B"}));
}

}  // namespace
}  // namespace lumetra
