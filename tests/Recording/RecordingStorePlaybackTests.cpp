/*
 * Drives RecordingStore's playback of single clips and of whole sessions on a manual clock, so
 * that time passes only when a test runs the driver. The fixture's callbacks write starts, ends,
 * registrations and withdrawals into one list, which the tests compare in order, and count frames
 * separately, since their number depends on the clock. Starting or stopping playback moves a
 * generation number on, which keeps late notices from an earlier run away from the current one.
 * The tests also cover the position tick, seeking, and deleting a session while it plays.
 */
#include "Diagnostics/EventLog.h"
#include "Persistence/PersistenceHealth.h"
#include "Recording/PlaybackTesting.h"
#include "Recording/PlaybackTimeline.h"
#include "Recording/RecordingStore.h"
#include "Recording/RecordingStoreTesting.h"
#include "TestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <limits>

namespace lumetra {
namespace {

using testing::PlaybackClockDriver;

// The order of the members matters: folder is built from dir and driver from queue, so each must
// be declared after what it uses. The store is left for SetUp, when all it is given exists.
struct StorePlaybackTest : ::testing::Test {
    testing::TempDir dir;
    std::filesystem::path folder = dir / "Lumetra";
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(100.0);
    std::shared_ptr<RecordingStore> store;
    PlaybackClockDriver driver{queue};
    EventLog eventLog;
    std::vector<std::string> calls;
    std::map<std::string, int> frames;
    // A file whose presence unregister calls note.
    std::optional<std::filesystem::path> watched;

    void SetUp() override { store = testing::makePlaybackStore(folder, queue, eventLog, driver); }

    // Playback is stopped first, then the driver settles what that left pending, and index writes
    // are flushed last. The callbacks hold a pointer to this fixture and the writes go into its
    // folder, so both must be finished before the members are destroyed.
    void TearDown() override {
        store->stopPlayback();
        driver.settle();
        store->flushIndexWrites();
    }

    // Clips given the same session id and offsets form a session; without them the clip stands
    // alone.
    Recording clip(double seconds, std::optional<double> offset = {}, std::string label = "Cam",
                   std::optional<UUID> session = {}) {
        return testing::storedClip(folder, seconds, offset, std::move(label), session);
    }

    // Returns the generation the store reports, by which the tests tell a restart from a request
    // that changed nothing.
    std::int64_t play(const Recording& row) {
        return store->startPlayback(
            row, [this](const std::string& id) { calls.push_back("start " + id); },
            [this](const std::string& id, const Image&) { ++frames[id]; },
            [this](const std::string& id) { calls.push_back("end " + id); });
    }

    // The session counterpart of play. The withdrawal callback looks at the watched file at the
    // moment it is called, so the log shows whether withdrawing came before deleting; with no
    // watched file the entry has no suffix.
    std::int64_t playSession(const RecordingSessionGroup& group) {
        return store->startSessionPlayback(
            group,
            [this](const std::string& id, const std::string& name, bool promote) {
                calls.push_back("register " + id + " " + name + (promote ? " promoted" : ""));
            },
            [this](const std::string& id, const Image&) { ++frames[id]; },
            [this](const std::string& id) {
                const bool present = watched && std::filesystem::exists(*watched);
                calls.push_back("unregister " + id + (present ? " (file present)" : ""));
            });
    }
};

// The generation runs 1 for the first clip, still 1 when it is asked for again, 2 for the second
// clip, 3 on stop, 4 on restart, then 5 and 6 for two stops in a row. A stop counts even when
// nothing plays.
TEST_F(StorePlaybackTest, GenerationsGuardStartsStopsAndLateEndNotices) {
    const auto first = clip(2.0, {}, "First");
    const auto second = clip(2.0, {}, "Second");
    const std::string I1 = PlaybackTimeline::cameraIdentity(first);
    const std::string I2 = PlaybackTimeline::cameraIdentity(second);

    // Before the first start, position and duration are empty rather than zero, and nothing counts
    // as paused.
    EXPECT_FALSE(store->playbackPosition());
    EXPECT_FALSE(store->playbackDuration());
    EXPECT_FALSE(store->isPlaybackPaused());
    EXPECT_EQ(play(first), 1);
    EXPECT_EQ(calls, std::vector<std::string>{"start " + I1});
    ASSERT_TRUE(store->activePlayback());
    EXPECT_TRUE(store->activePlayback()->loops());
    driver.runFor(0.5);
    EXPECT_GT(frames[I1], 10);
    EXPECT_DOUBLE_EQ(*store->playbackDuration(), 2.0);
    EXPECT_NEAR(*store->playbackPosition(), 0.5, 0.05);

    // The clip that plays: same generation, not restarted.
    EXPECT_EQ(play(first), 1);
    EXPECT_EQ(calls.size(), 1u);
    // Another clip: the first ends once, one generation up.
    EXPECT_EQ(play(second), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"start " + I1, "end " + I1, "start " + I2}));
    driver.runFor(0.5);
    ASSERT_TRUE(store->activePlayback());
    EXPECT_EQ(store->activePlayback()->identity(), I2);

    // Stopped, then started again before the old end task ran: that task changes nothing.
    store->stopPlayback();
    EXPECT_EQ(store->playbackGeneration(), 3);
    // The same clip has the same identity in both runs, so identity cannot tell the old end notice
    // from a current one; the generation can. Running the clock below gives the old task its
    // chance to do harm.
    EXPECT_EQ(play(second), 4);
    driver.runFor(0.5);
    ASSERT_TRUE(store->activePlayback());
    EXPECT_EQ(store->activePlayback()->state(), RecordedClipPlayback::State::playing);

    store->stopPlayback();
    store->stopPlayback();
    EXPECT_EQ(store->playbackGeneration(), 6);
    EXPECT_FALSE(store->activePlayback());
    EXPECT_FALSE(store->activeSessionPlayback());
}

// The tick is compared by differences, since only its rises matter, not its starting value.
TEST_F(StorePlaybackTest, SeeksClampAndTheTickRisesFourTimesASecondWhileSomethingPlays) {
    const auto row = clip(2.0);
    const auto tick = store->playbackPositionTick();
    // Pause, resume and seek raise the tick even with nothing playing.
    store->pausePlayback();
    store->resumePlayback();
    store->seekPlayback(1);
    EXPECT_EQ(store->playbackPositionTick(), tick + 3);
    driver.runFor(1.0);
    EXPECT_EQ(store->playbackPositionTick(), tick + 3);

    play(row);
    // Read after play, so that whatever starting adds to the tick is left out. One second then
    // brings four rises, one per quarter second.
    const auto playing = store->playbackPositionTick();
    driver.runFor(1.0);
    EXPECT_EQ(store->playbackPositionTick(), playing + 4);

    struct Case {
        double target;
        double expected;
    };
    // Targets below zero go to the start and those past the end to the duration. Infinity goes to
    // the start, not the end.
    for (const Case& c : {Case{-3, 0}, Case{5, 2.0},
                          Case{std::numeric_limits<double>::infinity(), 0}, Case{1.2, 1.2}}) {
        // Paused while seeking, so the 0.1 seconds run below let the seek finish without moving
        // the position; that is what permits the tolerance of 1e-6.
        store->pausePlayback();
        EXPECT_TRUE(store->isPlaybackPaused());
        store->seekPlayback(c.target);
        driver.runFor(0.1);
        ASSERT_TRUE(store->playbackPosition()) << c.target;
        // The clip loops, so its end is also its start: a seek to 5 is clamped to 2.0 and then
        // reads as position 0, which is what fmod(2.0, 2.0) gives.
        EXPECT_NEAR(*store->playbackPosition(), std::fmod(c.expected, 2.0), 1e-6) << c.target;
        store->resumePlayback();
        EXPECT_FALSE(store->isPlaybackPaused());
    }
    store->stopPlayback();
    const auto stopped = store->playbackPositionTick();
    driver.runFor(1.0);
    EXPECT_EQ(store->playbackPositionTick(), stopped);
}

// Covers the three ways playback changes hands here: a session replacing a clip, a clip replacing
// a session, and a session running out.
TEST_F(StorePlaybackTest, SessionsReplaceClipsAndClearThemselvesWhenTheirLastMemberEnds) {
    const UUID id = UUID::random();
    RecordingSessionGroup group;
    group.id = id;
    group.label = "Session";
    group.recordings = {clip(1.0, 0.0, "Output", id), clip(1.0, 0.5, "Cam 1", id)};
    const std::string O = PlaybackTimeline::cameraIdentity(group.recordings[0]);
    const std::string C = PlaybackTimeline::cameraIdentity(group.recordings[1]);
    const auto alone = clip(1.0);
    const std::string A = PlaybackTimeline::cameraIdentity(alone);

    play(alone);
    calls.clear();
    // The lone clip took generation 1, so the session gets 2, and asking for the same session
    // again below keeps 2. The clip must end before the first member registers; otherwise both
    // would be shown at once.
    EXPECT_EQ(playSession(group), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"end " + A,
                                               "register " + O + " CLIP \u00b7 Output promoted",
                                               "register " + C + " CLIP \u00b7 Cam 1"}));
    EXPECT_FALSE(store->activePlayback());
    ASSERT_TRUE(store->activeSessionPlayback());
    EXPECT_EQ(playSession(group), 2);
    // The length runs to the latest end of a member: Cam 1 starts at 0.5 and lasts 1.0, which
    // makes 1.5, although neither clip is that long.
    EXPECT_DOUBLE_EQ(*store->playbackDuration(), 1.5);

    // A clip started while the session plays withdraws every member.
    calls.clear();
    play(alone);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"unregister " + O, "unregister " + C, "start " + A}));
    EXPECT_FALSE(store->activeSessionPlayback());

    // Played to its end: cleared, and the tick stops rising.
    calls.clear();
    playSession(group);
    // Three seconds are well past the 1.5 of the session. Unlike a single clip it does not loop,
    // so it clears itself without a stop.
    driver.runFor(3.0);
    EXPECT_GT(frames[C], 10);
    EXPECT_FALSE(store->activeSessionPlayback());
    EXPECT_FALSE(store->playbackPosition());
    const auto tick = store->playbackPositionTick();
    driver.runFor(1.0);
    EXPECT_EQ(store->playbackPositionTick(), tick);
}

TEST_F(StorePlaybackTest, DeletingAPlayingSessionStopsItsPlaybackFirstAndARefusedNameEndsAtOnce) {
    const UUID id = UUID::random();
    auto first = clip(2.0, 0.0, "Output", id);
    auto second = clip(2.0, 0.0, "Cam 1", id);
    RecordingStoreTesting::addRow(*store, first);
    RecordingStoreTesting::addRow(*store, second);
    // The group is taken from the store, and the expected calls below follow its order of members
    // rather than the order in which the rows were added.
    const auto groups = store->sessionGroups();
    ASSERT_EQ(groups.size(), 1u);
    playSession(groups[0]);
    driver.runFor(0.5);
    calls.clear();
    // Set before the deletion, so both withdrawals record whether the first file still exists.
    // Both must find it: players let go of the session before its files are removed.
    watched = folder / first.fileName;
    store->deleteSession(groups[0]);
    const std::string present = " (file present)";
    EXPECT_EQ(
        calls,
        (std::vector<std::string>{
            "unregister " + PlaybackTimeline::cameraIdentity(groups[0].recordings[0]) + present,
            "unregister " + PlaybackTimeline::cameraIdentity(groups[0].recordings[1]) + present}));
    EXPECT_FALSE(store->activeSessionPlayback());
    EXPECT_FALSE(std::filesystem::exists(folder / first.fileName));
    // Lets leftovers of the stopped session run out before the log is cleared, so they cannot mix
    // with the next case.
    driver.runFor(0.5);

    // A file name that leads out of the recordings folder is refused. The caller still gets an end
    // notice, so it is not left waiting. Just the last entry is checked, which leaves open whether
    // a start is announced first.
    Recording outside = testing::clipRow(1.0);
    outside.fileName = "../outside.mp4";
    calls.clear();
    play(outside);
    driver.runFor(0.2);
    EXPECT_EQ(calls.back(), "end " + PlaybackTimeline::cameraIdentity(outside));
    EXPECT_FALSE(store->activePlayback());
}

}  // namespace
}  // namespace lumetra
