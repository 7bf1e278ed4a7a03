/*
 * Checks the helpers that prepare recordings for display: the text that names a camera, the order
 * of the recordings in progress, and the grouping of finished clips by session. The tests feed
 * hand-made values straight to the static functions, with no files and no store, and share no
 * state. The inputs are shuffled or tie on purpose, so that an order taken over from the input
 * would show up as a failure.
 */
#include "Recording/ActiveRecordingStatus.h"
#include "Recording/RecordingLabel.h"
#include "Recording/RecordingSessionGroup.h"

#include <gtest/gtest.h>

#include <chrono>

namespace lumetra {
namespace {

using namespace std::chrono;

TEST(RecordingLabel, NamesTheCameraUnlessTheDisplayNameAlreadyDoes) {
    struct Case {
        const char* displayName;
        const char* identity;
        const char* label;
    };
    // An identity of "usb-" and sixteen hex digits is cut to "usb-" and the first six, in lower
    // case: "USB-0123456789ABCDEF" shows as "usb-012345". One "g" among the digits, or fewer
    // digits, leaves the identity whole. The search for it in the display name ignores case, so
    // "Cam USB-012345" gets no suffix. An empty name still gets the separator, with its leading
    // space.
    const Case cases[] = {
        {"Stage Left", "usb-0123456789abcdef", "Stage Left \u00B7 usb-012345"},
        {"Cam USB-012345", "usb-0123456789abcdef", "Cam USB-012345"},
        {"cam Usb-012345 front", "USB-0123456789ABCDEF", "cam Usb-012345 front"},
        {"Stage", "USB-0123456789ABCDEF", "Stage \u00B7 usb-012345"},
        {"Stage", "usb-01234", "Stage \u00B7 usb-01234"},
        {"Stage", "usb-012345", "Stage \u00B7 usb-012345"},
        {"Stage", "usb-0123456789abcdeg", "Stage \u00B7 usb-0123456789abcdeg"},
        {"Phone", "camera-3", "Phone \u00B7 camera-3"},
        {"camera-3", "camera-3", "camera-3"},
        {"My CAMERA-3", "camera-3", "My CAMERA-3"},
        {"", "camera-3", " \u00B7 camera-3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingLabel::camera(c.displayName, c.identity), c.label)
            << c.displayName << " / " << c.identity;
    }
}

TEST(ActiveRecordingStatus, OutputFirstThenCamerasByLabelIgnoringCase) {
    // All five share one start time, so the start can't decide the order. "Zzz output" would come
    // last by label and must still lead.
    const WallClockTime t{};
    std::vector<ActiveRecordingStatus> statuses{
        {RecordingTarget::camera("b"), "camera b", t},
        {RecordingTarget::camera("z"), "Zoom", t},
        {RecordingTarget::output(), "Zzz output", t},
        {RecordingTarget::camera("a"), "Camera A", t},
        {RecordingTarget::camera("a2"), "camera a", t},
    };
    ActiveRecordingStatus::sortLikeActiveList(statuses);
    std::vector<std::string> order;
    for (const auto& status : statuses) {
        order.push_back(status.id());
    }
    // Equal labels keep their order.
    EXPECT_EQ(order, (std::vector<std::string>{"output", "camera:a", "camera:a2", "camera:b",
                                               "camera:z"}));
}

TEST(RecordingSessionGroup, GroupsSessionsNewestFirstWithClipsEarliestFirst) {
    const auto older = *UUID::parse("11111111-1111-4111-8111-111111111111");
    const auto newer = *UUID::parse("22222222-2222-4222-8222-222222222222");
    const WallClockTime base = sys_days{2025y / 3 / 1} + 10h;
    auto row = [&](const char* name, std::optional<UUID> session, seconds offset) {
        Recording recording;
        recording.id = UUID::random();
        recording.fileName = name;
        recording.sessionID = session;
        recording.startedAt = base + offset;
        return recording;
    };
    // The clip without a session is the latest of all, at 100 s, and must yield no group. The two
    // clips at 60 s tie, and must come out in the order given here.
    const std::vector<Recording> rows{
        row("old-late.mp4", older, 20s), row("alone.mp4", std::nullopt, 100s),
        row("new-b.mp4", newer, 65s),    row("old-early.mp4", older, 5s),
        row("new-a.mp4", newer, 60s),    row("new-a-twin.mp4", newer, 60s),
    };
    const auto groups = RecordingSessionGroup::groups(rows);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].id, newer);
    // A group starts with its earliest clip, not the first one in the input: 60 s here, although
    // "new-b.mp4" at 65 s comes before it in the rows.
    EXPECT_EQ(groups[0].startedAt, base + 60s);
    std::vector<std::string> names;
    for (const auto& clip : groups[0].recordings) {
        names.push_back(clip.fileName);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"new-a.mp4", "new-a-twin.mp4", "new-b.mp4"}));
    EXPECT_EQ(groups[1].id, older);
    EXPECT_EQ(groups[1].startedAt, base + 5s);
    EXPECT_EQ(groups[1].recordings.front().fileName, "old-early.mp4");
    EXPECT_TRUE(groups[1].label.starts_with("Session \u00B7 "));
    EXPECT_EQ(groups[1].label, RecordingSessionGroup::labelFor(base + 5s));
    EXPECT_NE(groups[0].label, groups[1].label);
}

TEST(RecordingSessionGroup, SessionsStartedInTheSameMinuteAreToldApartByTheirSeconds) {
    using namespace std::chrono;
    const WallClockTime base = sys_days{2025y / 3 / 1} + 10h;
    auto row = [&](const UUID& session, seconds offset) {
        Recording recording;
        recording.id = UUID::random();
        recording.sessionID = session;
        recording.startedAt = base + offset;
        return recording;
    };
    const auto first = UUID::random();
    const auto second = UUID::random();
    const auto later = UUID::random();
    // Offsets of 5 s and 40 s both fall in 10:00 and would read alike, while 200 s is 10:03:20.
    // Newest first, the groups come back as later, second, first.
    const auto groups =
        RecordingSessionGroup::groups({row(first, 5s), row(second, 40s), row(later, 200s)});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].label, RecordingSessionGroup::labelFor(base + 200s)) << "alone in its minute";
    EXPECT_EQ(groups[1].label, RecordingSessionGroup::labelFor(base + 40s, true));
    EXPECT_EQ(groups[2].label, RecordingSessionGroup::labelFor(base + 5s, true));
    EXPECT_NE(groups[1].label, groups[2].label);
    // The seconds must really change the text, or the checks above would pass with two equal
    // labels.
    EXPECT_NE(groups[1].label, RecordingSessionGroup::labelFor(base + 40s));
}

}  // namespace
}  // namespace lumetra
