// The panel's playback operations over a store and a receiver that keep what they are told.
#include "UI/Recordings/RecordingsPlayback.h"

#include "Platform/Runtime/ManualMainQueue.h"

#include <gtest/gtest.h>

#include <map>

namespace lumetra {
namespace {

// Keeps the newest generation per identity and ignores an older unregistration, as the
// receiver does.
class FakeReceiver final : public PlaybackReceiver {
public:
    // One counter serves all identities, so a later registration always has a higher generation,
    // whichever identity it is for. Registering also takes the identity off the retired set, as a
    // replayed clip is live again.
    std::int64_t registerPlaybackIdentity(std::string_view identity, std::string_view name,
                                          bool promote) override {
        const std::string id(identity);
        generations[id] = ++counter;
        registered.insert(id);
        retired.erase(id);
        calls.push_back("register " + id + " '" + std::string(name) + "'" +
                        (promote ? " promote" : ""));
        return counter;
    }
    void unregisterPlaybackIdentity(std::string_view identity,
                                    std::optional<std::int64_t> generation) override {
        const std::string id(identity);
        // Only a generation older than the newest one is refused: an end carrying 1 is stale once
        // the identity has been registered again as 3. An equal generation, or none at all, goes
        // through.
        if (generation && generations.contains(id) && *generation < generations[id]) {
            calls.push_back("stale " + id);
            return;
        }
        registered.erase(id);
        retired.insert(id);
        calls.push_back("unregister " + id);
    }
    // Logs every frame it is given, even for a paused or unknown identity, so the log shows what
    // the playback let through and not what this fake filtered.
    void receiveFrame(const Image&, std::string_view identity) override {
        calls.push_back("frame " + std::string(identity));
    }
    bool canReceiveFrames(std::string_view identity) const override {
        return !paused.contains(std::string(identity));
    }
    void cutCameraProgram(std::vector<std::string> identities, std::string primary) override {
        calls.push_back("cut " + primary + " of " + std::to_string(identities.size()));
    }
    void clearActiveCameraState() override { calls.push_back("clear"); }
    // Registered and retired are kept as separate sets because an identity can be in neither. That
    // is the state of one the receiver lost, which a later frame may register again; a retired one
    // may not come back that way.
    bool isPlaybackIdentity(std::string_view identity) const override {
        return registered.contains(std::string(identity));
    }
    bool isRetiredPlaybackIdentity(std::string_view identity) const override {
        return retired.contains(std::string(identity));
    }
    void setPlaybackDisplayName(std::string_view identity, std::string_view name) override {
        names[std::string(identity)] = name;
    }

    std::int64_t counter = 0;
    std::map<std::string, std::int64_t> generations;
    std::set<std::string> registered;
    std::set<std::string> retired;
    std::set<std::string> paused;
    std::map<std::string, std::string> names;
    // The order of calls is what most checks compare. Display names go to their own map and do not
    // appear here.
    std::vector<std::string> calls;
};

// Holds the callbacks of the playback it was asked for.
class FakeStore final : public PlaybackStore {
public:
    std::optional<UUID> activePlaybackRecordingID() const override { return clip; }
    std::optional<UUID> activeSessionPlaybackID() const override { return session; }
    std::vector<Member> activeSessionPlaybackMembers() const override { return members; }
    // Stops the old playback first, so its ends are kept with the old callback before onEnd is
    // replaced. The new callbacks are stored before start() runs, which happens within this call
    // and so registers the clip before play() returns.
    void startPlayback(const Recording& recording, std::function<void(const std::string&)> start,
                       FrameCallback frame, EndCallback end) override {
        stopPlayback();
        clip = recording.id;
        // The first eight characters of the id, the same rule as identity() in the fixture below;
        // the two have to agree or no expected call would match.
        const std::string identity = "clip:" + recording.id.string().substr(0, 8);
        members = {{recording, identity}};
        onFrame = std::move(frame);
        onEnd = std::move(end);
        start(identity);
    }
    void startSessionPlayback(
        const RecordingSessionGroup& group,
        std::function<void(const std::string&, const std::string&, bool)> registerIdentity,
        FrameCallback frame, EndCallback end) override {
        stopPlayback();
        session = group.id;
        members.clear();
        for (const auto& recording : group.recordings) {
            members.emplace_back(recording, "clip:" + recording.id.string().substr(0, 8));
        }
        onFrame = std::move(frame);
        onEnd = std::move(end);
        // Members are registered in group order, and only the first is marked for promotion to the
        // program.
        for (std::size_t i = 0; i < members.size(); ++i) {
            registerIdentity(members[i].second, "CLIP \u00B7 " + members[i].first.displayLabel,
                             i == 0);
        }
    }
    // The old playback's ends, kept to be delivered when the test says.
    void stopPlayback() override {
        // Each member's end is stored with its own copy of the callback, since the next start
        // overwrites onEnd. Without members nothing is queued, so stopping an idle store has no
        // effect on the ends.
        for (const auto& member : members) {
            pendingEnds.emplace_back(onEnd, member.second);
        }
        clip.reset();
        session.reset();
        members.clear();
    }
    // Lets a test place the old ends after a new start, the order in which an end could remove a
    // registration that is not its own. The list is cleared afterwards, so each end arrives once.
    void deliverEnds() {
        for (auto& [end, identity] : pendingEnds) {
            end(identity);
        }
        pendingEnds.clear();
    }

    std::optional<UUID> clip;
    std::optional<UUID> session;
    std::vector<Member> members;
    FrameCallback onFrame;
    EndCallback onEnd;
    std::vector<std::pair<EndCallback, std::string>> pendingEnds;
};

class Playback : public ::testing::Test {
protected:
    // The queue takes the test's thread as its own, because the tests both post to it and run it
    // from here.
    void SetUp() override { queue->adoptCurrentThread(); }
    Recording clip(std::string label) {
        Recording r;
        r.id = UUID::random();
        r.displayLabel = std::move(label);
        return r;
    }
    std::string identity(const Recording& r) { return "clip:" + r.id.string().substr(0, 8); }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeReceiver> receiver = std::make_shared<FakeReceiver>();
    FakeStore store;
    // Built on the store, the receiver and the queue, so it is declared after them and destroyed
    // first.
    RecordingsPlayback playback{store, receiver, *queue};
};

TEST_F(Playback, AClipRegistersFeedsOnTheMainQueueAndASecondPressOrAnotherClipEndsIt) {
    const auto a = clip("A");
    const auto b = clip("B");
    playback.play(a);
    // The queue has not run yet: registration happens directly within play(), while frames wait
    // for the queue.
    EXPECT_EQ(receiver->calls,
              std::vector<std::string>{"register " + identity(a) + " 'CLIP \u00B7 A' promote"});
    store.onFrame(identity(a), Image{});
    EXPECT_EQ(receiver->calls.size(), 1u) << "a frame waits for its hop";
    queue->runUntilIdle();
    EXPECT_EQ(receiver->calls.back(), "frame " + identity(a));
    // The fake's registration does not fill this map, so the name got here by a separate
    // setPlaybackDisplayName call.
    EXPECT_EQ(receiver->names[identity(a)], "CLIP \u00B7 A");

    playback.play(b);
    // The end of a arrives while b is already playing. It has to unregister a and leave b alone.
    store.deliverEnds();
    queue->runUntilIdle();
    EXPECT_FALSE(receiver->isPlaybackIdentity(identity(a)));
    EXPECT_TRUE(receiver->isPlaybackIdentity(identity(b)));
    // A late frame of the ended clip is dropped; one of an identity the receiver lost without
    // retiring it registers it again.
    receiver->calls.clear();
    store.onFrame(identity(a), Image{});
    // Removed from the registered set without being retired, which is how a loss differs from an
    // end.
    receiver->registered.erase(identity(b));
    store.onFrame(identity(b), Image{});
    queue->runUntilIdle();
    // The frame of a leaves no trace. For b the registration has to come before the frame, with
    // the same name and promotion as at the start.
    EXPECT_EQ(receiver->calls,
              (std::vector<std::string>{"register " + identity(b) + " 'CLIP \u00B7 B' promote",
                                        "frame " + identity(b)}));

    playback.play(b);
    EXPECT_EQ(store.clip, std::nullopt) << "the playing clip's button stops it";
}

TEST_F(Playback, ASessionRestartedAtOnceKeepsItsNewRegistrationsWhenTheOldEndsArrive) {
    RecordingSessionGroup group{UUID::random(), "Session", {}, {clip("Program"), clip("Cam")}};
    playback.playSession(group);
    EXPECT_EQ(receiver->calls,
              (std::vector<std::string>{
                  "register " + identity(group.recordings[0]) + " 'CLIP \u00B7 Program' promote",
                  "register " + identity(group.recordings[1]) + " 'CLIP \u00B7 Cam'"}));
    playback.playSession(group);
    EXPECT_EQ(store.session, std::nullopt);
    // The session has been started, stopped and started again, and the ends of the first run are
    // still undelivered.
    playback.playSession(group);
    // The first run's ends carry its older generations.
    store.deliverEnds();
    queue->runUntilIdle();
    for (const auto& recording : group.recordings) {
        EXPECT_TRUE(receiver->isPlaybackIdentity(identity(recording)));
    }
    // The first run registered generations 1 and 2, the second 3 and 4. The old ends carry 1 and
    // 2, so both are refused and both new registrations stay.
    EXPECT_EQ(std::count_if(receiver->calls.begin(), receiver->calls.end(),
                            [](const std::string& c) { return c.starts_with("stale "); }),
              2);
    // Stopping this run unregisters both.
    playback.playSession(group);
    // These ends carry 3 and 4, equal to the newest generations, so this time they unregister both
    // clips.
    store.deliverEnds();
    queue->runUntilIdle();
    for (const auto& recording : group.recordings) {
        EXPECT_FALSE(receiver->isPlaybackIdentity(identity(recording)));
    }
}

TEST_F(Playback, TakingASessionClipCutsToItOrClearsThePausedOne) {
    RecordingSessionGroup group{UUID::random(), "Session", {}, {clip("Program"), clip("Cam")}};
    playback.activateSessionClip(group.recordings[1]);
    EXPECT_TRUE(receiver->calls.empty()) << "no session playing";
    playback.playSession(group);
    receiver->calls.clear();
    playback.activateSessionClip(group.recordings[1]);
    // The cut names only the chosen clip, "of 1", although the session has two; it happens
    // directly, without running the queue.
    EXPECT_EQ(receiver->calls,
              std::vector<std::string>{"cut " + identity(group.recordings[1]) + " of 1"});
    receiver->paused.insert(identity(group.recordings[0]));
    // The first clip cannot receive frames now, so the program is cleared instead of being cut to
    // a picture that stands still.
    playback.activateSessionClip(group.recordings[0]);
    EXPECT_EQ(receiver->calls.back(), "clear");
    playback.activateSessionClip(clip("elsewhere"));
    // Still just the cut and the clear: a clip that is not a member of the playing session is
    // ignored.
    EXPECT_EQ(receiver->calls.size(), 2u);
}

TEST_F(Playback, CallbacksOutlivingTheReceiverDoNothing) {
    const auto a = clip("A");
    playback.play(a);
    // Drops the fixture's own pointer while the store still holds the callbacks. They must not
    // rely on the receiver being there when they run.
    receiver.reset();
    store.onFrame(identity(a), Image{});
    store.stopPlayback();
    store.deliverEnds();
    // More than zero tasks ran, so the frame and the end really did reach the queue and met the
    // missing receiver there; otherwise the test would pass without trying anything.
    EXPECT_GT(queue->runUntilIdle(), 0u);
}

}  // namespace
}  // namespace lumetra
