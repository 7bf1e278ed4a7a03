/*
 * Plays stored clips through RecordingsPlayback and checks what the camera receiver shows for
 * them. A press goes through StorePlaybackAdapter to the store; identities, frames and ends reach
 * the receiver through LocalReceiverPlaybackAdapter. The store, the playback and the clock driver
 * share one manual queue, so a test moves time forward through the driver before it looks at
 * frames or ends. The cases cover one clip replacing another, a whole session, and adapters whose
 * store or receiver no longer exists.
 */
#include "TestSupport/TestReceiver.h"
#include "UI/Recordings/RecordingsPlaybackAdapters.h"

#include "Receiver/RoomReceiver.h"
#include "Recording/PlaybackTesting.h"
#include "Recording/PlaybackTimeline.h"
#include "Recording/RecordingStore.h"
#include "TestSupport/TempDir.h"
#include "UI/Recordings/RecordingTexts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumetra {
namespace {

// Real clips played by the real store, through the panel's playback, as cameras of the real
// camera receiver.
struct PlaybackAdaptersTest : ::testing::Test {
    // Initialisers run in declaration order and build on each other: folder needs dir, driver
    // needs queue, and receiverAdapter needs receiver. As the first member, dir is also destroyed
    // last, after everything that uses the folder.
    testing::TempDir dir;
    std::filesystem::path folder = dir / "Lumetra";
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(100.0);
    testing::PlaybackClockDriver driver{queue};
    EventLog eventLog;
    std::shared_ptr<RecordingStore> store;
    std::shared_ptr<RoomReceiver> receiver = testing::makeTestReceiver();
    std::unique_ptr<StorePlaybackAdapter> storeAdapter;
    std::shared_ptr<LocalReceiverPlaybackAdapter> receiverAdapter =
        std::make_shared<LocalReceiverPlaybackAdapter>(receiver);
    // Takes the store adapter by reference, so it is declared after it and destroyed before it.
    std::unique_ptr<RecordingsPlayback> playback;

    void SetUp() override {
        store = testing::makePlaybackStore(folder, queue, eventLog, driver);
        storeAdapter = std::make_unique<StorePlaybackAdapter>(store);
        playback = std::make_unique<RecordingsPlayback>(*storeAdapter, receiverAdapter, *queue);
    }

    // The order matters: stopping leaves work behind, settle() lets it run, and the index writes
    // are flushed last so that none is pending when the temporary folder goes.
    void TearDown() override {
        store->stopPlayback();
        driver.settle();
        store->flushIndexWrites();
    }

    // Clips played alone are made without offset or session. The clips of a session share the
    // group's id and carry an offset.
    Recording clip(double seconds, std::optional<double> offset, std::string label,
                   std::optional<UUID> session = {}) {
        return testing::storedClip(folder, seconds, offset, std::move(label), session);
    }

    bool retired(const std::string& identity) const {
        const auto& list = receiver->retiredPlaybackIdentities();
        return std::find(list.begin(), list.end(), identity) != list.end();
    }
};

TEST_F(PlaybackAdaptersTest, AClipBecomesTheProgramCameraAndGoesOnASecondPress) {
    const auto first = clip(1.0, {}, "Cam 1");
    const auto second = clip(1.0, {}, "Cam 2");
    const std::string I1 = PlaybackTimeline::cameraIdentity(first);
    const std::string I2 = PlaybackTimeline::cameraIdentity(second);

    playback->play(first);
    // Half a second into a one-second clip, so it is still playing when the receiver is checked.
    driver.runFor(0.5);
    EXPECT_TRUE(receiver->playbackIdentities().contains(I1));
    EXPECT_EQ(receiver->activeCameraIdentity(), I1);
    EXPECT_EQ(receiver->displayName(I1), RecordingTexts::clipDisplayName("Cam 1"));
    EXPECT_GT(receiver->frameVersion(I1), 5u);
    ASSERT_TRUE(receiver->latestImage());

    // Another clip replaces it: the first camera goes, and its late end leaves the second.
    playback->play(second);
    driver.runFor(0.5);
    EXPECT_FALSE(receiver->playbackIdentities().contains(I1));
    EXPECT_TRUE(retired(I1));
    EXPECT_TRUE(receiver->playbackIdentities().contains(I2));
    EXPECT_EQ(receiver->activeCameraIdentity(), I2);
    // A late end of the first clip that hit the second would freeze this count, so it is taken now
    // and has to grow over the next half second.
    const auto framesBefore = receiver->frameVersion(I2);
    driver.runFor(0.5);
    EXPECT_GT(receiver->frameVersion(I2), framesBefore);

    // A second press of the playing clip stops it; its camera goes and frames stop.
    playback->play(second);
    driver.settle();
    // Time goes on after the stop to show that no further frame brings the camera back. The frame
    // version of a removed camera reads 0.
    driver.runFor(0.5);
    EXPECT_FALSE(store->activePlayback());
    EXPECT_TRUE(receiver->playbackIdentities().empty());
    EXPECT_FALSE(receiver->activeCameraIdentity());
    EXPECT_TRUE(retired(I2));
    EXPECT_EQ(receiver->frameVersion(I2), 0u);
}

TEST_F(PlaybackAdaptersTest, ASessionPlaysEveryClipAndTakesOneToTheProgram) {
    RecordingSessionGroup group;
    group.id = UUID::random();
    group.label = "Session";
    group.recordings = {clip(1.0, 0.0, "Output", group.id), clip(1.0, 0.0, "Cam 1", group.id)};
    const std::string O = PlaybackTimeline::cameraIdentity(group.recordings[0]);
    const std::string C = PlaybackTimeline::cameraIdentity(group.recordings[1]);

    playback->playSession(group);
    driver.runFor(0.5);
    EXPECT_TRUE(receiver->playbackIdentities().contains(O));
    EXPECT_TRUE(receiver->playbackIdentities().contains(C));
    // The first clip of the group takes the program when the session starts; the others are
    // registered beside it and receive frames too.
    EXPECT_EQ(receiver->activeCameraIdentity(), O);
    EXPECT_EQ(receiver->displayName(C), PlaybackTimeline::cameraDisplayName(group.recordings[1]));
    EXPECT_GT(receiver->frameVersion(C), 0u);

    // Taking a clip works at once, so the driver does not have to run before the check. The
    // program then holds this clip alone.
    playback->activateSessionClip(group.recordings[1]);
    EXPECT_EQ(receiver->activeCameraIdentity(), C);
    EXPECT_EQ(receiver->activeCameraIdentities(), std::vector<std::string>{C});

    // A paused clip cannot take the program: the program is cleared instead.
    receiver->togglePauseCamera(O);
    playback->activateSessionClip(group.recordings[0]);
    EXPECT_FALSE(receiver->activeCameraIdentity());

    // The second press stops the session: every one of its cameras goes.
    playback->playSession(group);
    driver.settle();
    driver.runFor(0.5);
    EXPECT_FALSE(store->activeSessionPlayback());
    EXPECT_TRUE(receiver->playbackIdentities().empty());
    EXPECT_TRUE(retired(O));
    EXPECT_TRUE(retired(C));
}

TEST_F(PlaybackAdaptersTest, NothingHappensOnceTheStoreOrTheReceiverIsGone) {
    const auto row = clip(1.0, {}, "Cam 1");
    playback->play(row);
    driver.runFor(0.25);
    // The receiver goes while frames and the end are on their way.
    receiver.reset();
    // The stop comes after the receiver is gone, so its end has to pass through an adapter that
    // can no longer reach one. From then on the adapter answers false for identities and 0 as the
    // generation of a registration.
    store->stopPlayback();
    driver.settle();
    driver.runFor(0.25);
    EXPECT_FALSE(receiverAdapter->isPlaybackIdentity(PlaybackTimeline::cameraIdentity(row)));
    EXPECT_EQ(receiverAdapter->registerPlaybackIdentity("clip:x", "X", true), 0);

    // An adapter over an empty weak pointer stands for a store already destroyed. The null
    // callbacks below show that it calls none of them, and its queries answer with nothing instead
    // of failing.
    StorePlaybackAdapter orphan{std::weak_ptr<RecordingStore>{}};
    orphan.startPlayback(row, nullptr, nullptr, nullptr);
    orphan.stopPlayback();
    EXPECT_FALSE(orphan.activePlaybackRecordingID());
    EXPECT_FALSE(orphan.activeSessionPlaybackID());
    EXPECT_TRUE(orphan.activeSessionPlaybackMembers().empty());
}

}  // namespace
}  // namespace lumetra
