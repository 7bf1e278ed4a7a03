// The two playback banners.
#include "UI/Recordings/Qt/PlaybackBanner.h"

#include "TestSupport/Qt/TestApplication.h"
#include "UI/Recordings/Qt/RowButton.h"

#include <QTest>

#include <gtest/gtest.h>

namespace lumetra {
namespace {

TEST(PlaybackBanner, ClipAndSessionFormsWithTheirStopButtons) {
    testing::testApplication();
    // Both banners share the counter, the clip adding 1 and the session 10, so a final 11 means
    // each callback ran once.
    int stops = 0;
    PlaybackBanner clip([&] { ++stops; });
    // A label that looks like markup has to come back unaltered.
    clip.setLabel("<img src=/etc/passwd>");
    EXPECT_EQ(clip.titleLine()->text(), "PLAYBACK SOURCE");
    EXPECT_EQ(clip.labelLine()->text(), "<img src=/etc/passwd>");
    EXPECT_EQ(clip.stopButton()->text(), "STOP CLIP");
    EXPECT_EQ(clip.stopButton()->toolTip(), "Stop clip playback");
    // Shown before the click, so that the button is visible and laid out when the event arrives.
    clip.show();
    QTest::mouseClick(clip.stopButton(), Qt::LeftButton);
    EXPECT_EQ(stops, 1);

    SessionPlaybackBanner session([&] { stops += 10; });
    session.setSession(1, "Session \u00B7 03/01/25 10:00");
    // A count of one takes the singular SOURCE.
    EXPECT_EQ(session.titleLine()->text(), "PLAYBACK SESSION \u00B7 1 SOURCE");
    EXPECT_EQ(session.labelLine()->text(), "Session \u00B7 03/01/25 10:00");
    EXPECT_EQ(session.stopButton()->text(), "STOP SESSION");
    session.show();
    QTest::mouseClick(session.stopButton(), Qt::LeftButton);
    EXPECT_EQ(stops, 11);
}

}  // namespace
}  // namespace lumetra
