/*
 * Tests the receiver's timed behaviour on a hand-driven clock: grading camera health from frame
 * rates and stalls, and showing chips for cameras that left. Advancing the manual queue runs the
 * receive-rate tick, which turns counted frames into rates and evaluates the health policies, so
 * frames must be counted before time moves. Further tests cover the limits on guest camera names
 * and tags, and web admission, where a question asked on a server queue is decided on the main
 * queue.
 */
#include "Receiver/RoomReceiver.h"

#include "Diagnostics/EventLog.h"
#include "Pairing/WebJoinSecret.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Text/UnicodeText.h"
#include "TestSupport/RoomReceiverFixture.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestReceiver.h"

#include <gtest/gtest.h>

#include <atomic>

namespace lumetra {
namespace {

// Works without a room: cameras are entered straight into the receiver's sets, and both timers and
// timestamps follow the manual queue.
class RoomReceiverTest : public ::testing::Test {
protected:
    RoomReceiverTest() {
        store = testing::makeTestDevicesStore(folder.path(), queue);
        receiver = RoomReceiver::make(store, queue, queue->clock(), &events);
        testing::keepWebCameraIdentityOffDisk(*receiver, queue);
        // Counts change notifications, not messages. Tests set the counter to zero just before the
        // step they measure.
        changes = receiver->objectWillChange().connect([this] { ++published; });
    }

    // A remote camera in the room.
    void join(const std::string& identity) {
        // The connected set is replaced as a whole, so it is copied, extended and written back;
        // otherwise a second camera would push out the first. Noting the join creates the health
        // policy that the tests look up.
        receiver->subscribedVideoTrackIdentities.insert(identity);
        auto connected = receiver->connectedIdentities();
        connected.insert(identity);
        receiver->setConnectedIdentities(connected);
        receiver->noteHealthJoined(identity);
    }

    // One second of frames, then the receive-rate tick.
    void second(const std::string& identity, int frames) {
        // All frames are counted at one instant, before the clock moves, so the tick at the end of
        // the second sees exactly this number.
        for (int n = 0; n < frames; ++n) {
            receiver->countFrame(identity);
        }
        queue->advance(1.0);
    }

    std::vector<std::string> receiverEvents() const {
        return testing::eventTexts(events, "receiver");
    }

    // Throws if the camera has no policy, so call join first.
    CameraHealth health(const std::string& identity) const {
        return receiver->health().policies.at(identity).health;
    }

    // Members are destroyed in reverse order: the subscription goes before the counter it updates,
    // the receiver before the log it holds a pointer to, and the folder last.
    testing::TempDir folder;
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    EventLog events;
    std::shared_ptr<PairedDevicesStore> store;
    std::shared_ptr<RoomReceiver> receiver;
    int published = 0;
    Subscription changes;
};

TEST_F(RoomReceiverTest, HealthOverAScriptedTwoMinuteRun) {
    const std::string camera = "camera-3";
    join(camera);
    const double joined = queue->now();
    // Runs 14 ticks, stopping one short of 15 seconds after the join. Until then the grade stays
    // unknown even at a good rate; the tick at 15 seconds makes it ok.
    while (queue->now() + 1 < joined + 15) {
        second(camera, 24);
        EXPECT_EQ(health(camera), CameraHealth::unknown);
    }
    second(camera, 24);
    EXPECT_EQ(health(camera), CameraHealth::ok);
    // Fifteen evaluations leave a single entry, because the log records changes of grade and not
    // each tick.
    EXPECT_EQ(receiverEvents(), (std::vector<std::string>{"camera health: camera-3 ok"}));
    EXPECT_EQ(receiver->framesPerSecond(), 24);

    // Steady: nothing is published, nothing logged.
    second(camera, 24);
    published = 0;
    for (int n = 0; n < 4; ++n) {
        second(camera, 24);
    }
    EXPECT_EQ(published, 0);

    // The bad spell begins once the window's median falls below 15.
    std::optional<double> badSince;
    // Low rates take effect late: the window still holds samples of 24, so the median needs
    // several ticks to drop. Reading badSince from the policy avoids fixing the window's length
    // here.
    while (!badSince) {
        second(camera, 5);
        EXPECT_EQ(health(camera), CameraHealth::ok);
        badSince = receiver->health().policies.at(camera).badSince;
        if (!badSince) {
            EXPECT_GE(receiver->health().policies.at(camera).medianFPS().value_or(24), 15);
        }
    }
    EXPECT_LT(*receiver->health().policies.at(camera).medianFPS(), 15);
    while (queue->now() < *badSince + 29) {
        second(camera, 5);
    }
    // A copy, so evaluating it at 29.9 seconds, between two ticks, leaves the receiver's own
    // policy as it was.
    auto probe = receiver->health().policies.at(camera);
    EXPECT_EQ(probe.evaluate(*badSince + 29.9), CameraHealth::ok);
    EXPECT_EQ(health(camera), CameraHealth::ok);
    EXPECT_TRUE(receiver->weakCameras().empty());
    published = 0;
    // This tick falls exactly 30 seconds after badSince, and the limit is inclusive: the camera
    // turns weak now, not one tick later.
    second(camera, 5);
    EXPECT_EQ(queue->now(), *badSince + 30);
    EXPECT_EQ(health(camera), CameraHealth::weak);
    EXPECT_EQ(receiver->weakCameras(), (RoomReceiver::IdentitySet{camera}));
    EXPECT_EQ(published, 1) << "the weak set; fps stayed at 5";
    EXPECT_EQ(receiverEvents().back(), "camera health: camera-3 weak (fps 5, 0 flaps/min)");

    // Back at 24 fps: weak until the first good evaluation, then ok at once.
    const auto eventsBefore = receiverEvents().size();
    // How many good ticks it takes to lift the median is left open. The assertion inside ends the
    // loop if the camera does not recover within two minutes of joining.
    while (health(camera) == CameraHealth::weak) {
        second(camera, 24);
        ASSERT_LT(queue->now(), joined + 120);
    }
    EXPECT_EQ(health(camera), CameraHealth::ok);
    EXPECT_FALSE(receiver->health().policies.at(camera).badSince);
    EXPECT_TRUE(receiver->weakCameras().empty());
    const auto texts = receiverEvents();
    ASSERT_EQ(texts.size(), eventsBefore + 1);
    EXPECT_EQ(texts.back(), "camera health: camera-3 ok");
}

TEST_F(RoomReceiverTest, StallsPausesRatesAndForgetting) {
    join("camera-4");
    auto& freshness = receiver->freshness;
    // The times are passed in by hand, so the clock stands still. The ten checks fall 3.0 to 7.5
    // seconds after the last frame and belong to one stall.
    freshness.lastFrameAt["camera-4"] = queue->now();
    for (int n = 0; n < 10; ++n) {
        receiver->noteHealthFlaps(queue->now() + 3 + n * 0.5);
    }
    EXPECT_EQ(receiver->health().policies.at("camera-4").flaps.size(), 1u) << "one stall, one flap";
    // A newer frame ends the stall. The check at the same instant finds no gap, so the gap of ten
    // seconds seen by the next check counts as a second flap.
    freshness.lastFrameAt["camera-4"] = queue->now() + 10;
    receiver->noteHealthFlaps(queue->now() + 10);
    receiver->noteHealthFlaps(queue->now() + 20);
    EXPECT_EQ(receiver->health().policies.at("camera-4").flaps.size(), 2u);

    // A local camera is never graded, not even its stalls.
    receiver->localVideoSources["usb-1"] = testing::idleLocalSource("usb-1", *queue);
    // The index operator creates an empty policy, so that there is something a stall could wrongly
    // be added to.
    receiver->health().policies["usb-1"];
    freshness.lastFrameAt["usb-1"] = 0;
    receiver->noteHealthFlaps(queue->now());
    EXPECT_TRUE(receiver->health().policies.at("usb-1").flaps.empty());

    // Rates: a connected camera without frames gets 0; frames of one not connected count.
    receiver->setPausedIdentities({"camera-4"});
    // This frame and the two in the next call fall into the same second, which gives the rate 3.
    receiver->countFrame("camera-9");
    second("camera-9", 2);
    EXPECT_EQ(receiver->health().receiveFPSByIdentity,
              (std::map<std::string, double>{{"camera-4", 0}, {"camera-9", 3}}));
    // A pause keeps the rate of 0 in the map but withholds it from the policy, so a paused camera
    // is not graded down.
    EXPECT_TRUE(receiver->health().policies.at("camera-4").samples.empty()) << "paused";
    receiver->setPausedIdentities({});
    // camera-9 is not connected, so it leaves the map when its frames stop. camera-4 is connected
    // and stays, and now that it is no longer paused its 0 becomes a sample.
    second("camera-9", 0);
    EXPECT_EQ(receiver->health().receiveFPSByIdentity,
              (std::map<std::string, double>{{"camera-4", 0}}));
    EXPECT_EQ(receiver->health().policies.at("camera-4").samples.back().fps, 0);

    // Two ticks with the same total publish fps once.
    published = 0;
    // The total goes from 0 to 6 on the first tick and stays there on the second.
    second("camera-4", 6);
    second("camera-4", 6);
    EXPECT_EQ(published, 1);

    // Deleting a weak camera drops it from the weak set at once.
    auto& policy = receiver->health().policies["camera-4"];
    // Sets up a weak camera by hand. firstSeen lies 100 seconds back, beyond the first 15 in which
    // a camera stays unknown, and the fresh flaps keep it weak when the next tick evaluates it.
    policy.health = CameraHealth::weak;
    policy.badSince = queue->now();
    policy.flaps.assign(3, queue->now());
    policy.firstSeen = queue->now() - 100;
    // Writing the policy does not fill the weak set; this tick does.
    second("camera-4", 0);
    ASSERT_TRUE(receiver->weakCameras().contains("camera-4"));
    published = 0;
    // Erases the policy, so the reference taken above must not be used after this call.
    receiver->noteCameraHealthForgotten("camera-4");
    EXPECT_TRUE(receiver->weakCameras().empty());
    EXPECT_FALSE(receiver->health().policies.contains("camera-4"));
    EXPECT_EQ(published, 1);
}

TEST_F(RoomReceiverTest, APolicyOfACameraThatLeftAgesOutAndARejoinCounts) {
    join("camera-5");
    // The helper has already noted the first join, so this second one counts as a rejoin.
    receiver->noteHealthJoined("camera-5");
    EXPECT_EQ(receiver->health().policies.at("camera-5").rejoins.size(), 1u);
    // Identities that are not cameras get no policy.
    receiver->noteHealthJoined("controller-1");
    EXPECT_FALSE(receiver->health().policies.contains("controller-1"));
    receiver->setConnectedIdentities({});
    // Leaving does not delete the policy at once. It is still there at exactly 60 seconds and gone
    // at the tick after, so a short absence keeps its history.
    queue->advance(60);
    EXPECT_TRUE(receiver->health().policies.contains("camera-5"));
    queue->advance(1);
    EXPECT_FALSE(receiver->health().policies.contains("camera-5"));
}

TEST_F(RoomReceiverTest, DepartureChipsAppearAfterThirtySecondsAndStopTheirTimer) {
    auto& tracker = receiver->departureTracker();
    // A departure is recorded for a camera that was shown or is being recorded; camera-8 is
    // neither.
    tracker.noteDeparture("camera-8", "Camera 8", queue->now());
    receiver->refreshDepartureChips();
    EXPECT_FALSE(receiver->departureTimerRunning()) << "never shown, not recorded";

    tracker.markShown("camera-3");
    tracker.noteDeparture("camera-3", "Camera 12", queue->now());
    // Changing the tracker does not touch the chips or the timer. Each change needs this call,
    // which starts the timer while a departure is waiting and stops it when none is left.
    receiver->refreshDepartureChips();
    EXPECT_TRUE(receiver->departureTimerRunning());
    queue->advance(29);
    EXPECT_TRUE(receiver->departureChips().empty());
    queue->advance(1);
    ASSERT_EQ(receiver->departureChips().size(), 1u);
    // The short text comes from the name given at departure, not from the identity: camera-3 was
    // called "Camera 12" and shows 12.
    EXPECT_EQ(receiver->departureChips()[0],
              (CameraDepartureTracker::Departure{"camera-3", "12", "Camera 12", 0}));
    // Now 90 seconds after the departure. Minutes are rounded down, so 1.5 gives 1.
    queue->advance(60);
    EXPECT_EQ(receiver->departureChips()[0].minutesAgo, 1);

    // A rejoin removes the row and the timer.
    tracker.clearDeparture("camera-3");
    receiver->refreshDepartureChips();
    EXPECT_TRUE(receiver->departureChips().empty());
    EXPECT_FALSE(receiver->departureTimerRunning());

    // A recorded camera counts; a dismissed chip goes too.
    receiver->isRecordingCamera = [](std::string_view id) { return id == "camera-6"; };
    // camera-6 was not marked as shown, so it qualifies through the recording callback alone.
    tracker.noteDeparture("camera-6", "Balcony", queue->now());
    receiver->refreshDepartureChips();
    queue->advance(31);
    ASSERT_EQ(receiver->departureChips().size(), 1u);
    EXPECT_EQ(receiver->departureChips()[0].label, "Balcony");
    tracker.clearDeparture("camera-6");
    receiver->refreshDepartureChips();
    EXPECT_TRUE(receiver->departureChips().empty());
    EXPECT_FALSE(receiver->departureTimerRunning());
    // A cancelled timer's entry leaves the manual queue at its next due time.
    queue->advance(1);
    EXPECT_EQ(queue->advance(1), 1u) << "only the receive-rate tick is left";

    // Releases the fixture's reference. A timer that kept the receiver alive would go on running
    // and leave entries in the queue.
    receiver.reset();
    queue->advance(1);
    EXPECT_EQ(queue->pendingCount(), 0u) << "its timers go with it";
}

TEST(RoomReceiverGuestMetadata, NamesAndTagsAreBounded) {
    using Metadata = RoomReceiver::GuestCameraMetadata;
    const auto parse = [](const std::string& text) {
        return RoomReceiver::parsedGuestCameraMetadata(text);
    };
    // 45 graphemes: flags, skin-toned emoji and letters with combining marks.
    std::string name;
    // Each piece is one grapheme made of two or three code points, so a limit counted in bytes or
    // code points would cut the name too early or split a character.
    const std::vector<std::string> pieces{"\U0001F1EF\U0001F1F5", "\U0001F44B\U0001F3FF", "a\u0308",
                                          "o\u0302\u0323"};
    for (int n = 0; n < 45; ++n) {
        name += pieces[n % pieces.size()];
    }
    // Blanks are trimmed before the cut. If they counted, the result would not be a prefix of the
    // unpadded name.
    const auto cut = parse(nlohmann::json{{"name", " \n" + name + " "}}.dump());
    ASSERT_TRUE(cut);
    EXPECT_EQ(UnicodeText::graphemeCount(cut->name), 40u);
    EXPECT_TRUE(name.starts_with(cut->name));
    EXPECT_EQ(cut->tags, std::nullopt);

    // The number and the blank tag are skipped without using up a place, so the limit of eight is
    // reached at "h" and the rest is dropped.
    const auto tags = parse(R"({"tags": ["a", 3, "b", "c", "   ", "d", "e", "f", "g", "h", "i",
        "123456789012345678901234567890"]})");
    EXPECT_EQ(*tags,
              (Metadata{"", std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}}));
    // Trimmed first, then cut to 24 characters, so the leading blank does not cost a digit.
    EXPECT_EQ(parse(R"({"tags": [" 123456789012345678901234567890 "]})")->tags,
              (std::vector<std::string>{"123456789012345678901234"}));
    // An empty list differs from no list: it makes a valid result even without a name, whereas
    // missing or malformed tags give nullopt.
    EXPECT_EQ(*parse(R"({"tags": []})"), (Metadata{"", std::vector<std::string>{}}));
    EXPECT_EQ(*parse(R"({"name": 7, "tags": ["x"]})"),
              (Metadata{"", std::vector<std::string>{"x"}}));
    EXPECT_EQ(*parse(R"({"name": "Cam  ", "tags": "x"})"), (Metadata{"Cam", std::nullopt}));
    // Without a usable name or a tag array there is no result at all, whether the text is broken
    // JSON, not an object or an object with nothing of use.
    for (const auto* none :
         {"", "{}", R"({"name": "   "})", "not json", R"(["name"])", "7", R"({"name": 3})"}) {
        EXPECT_EQ(parse(none), std::nullopt) << none;
    }
    EXPECT_EQ(RoomReceiver::parsedGuestCameraMetadata(std::nullopt), std::nullopt);
}

TEST_F(RoomReceiverTest, TheWebAdmissionAnswersOnTheMainQueueWithTheStoresDecision) {
    auto joinSecret = std::make_shared<WebJoinSecret>();
    // The returned function must not keep the receiver alive, or the reset below would not release
    // it.
    auto admission = RoomReceiver::makeWebAdmission(store, joinSecret, receiver, queue);
    SerialQueue server("test.webcamera");
    std::vector<WebClientAdmission> answers;
    std::atomic<bool> answeredOffMain{false};
    const auto ask = [&](std::optional<std::string> client, std::optional<std::string> join) {
        // sync returns once the question has been handed over, not once it is answered. The
        // answers arrive on the main queue, where the test also reads them, so the vector needs no
        // lock.
        server.sync([&] {
            admission(client, join, [&](WebClientAdmission answer) {
                answeredOffMain = answeredOffMain || !queue->isCurrentThread();
                answers.push_back(std::move(answer));
            });
        });
    };
    ask(std::nullopt, joinSecret->value());
    ask(std::nullopt, std::string("wrong"));
    EXPECT_TRUE(answers.empty()) << "decided on the main thread only";
    queue->runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answeredOffMain);
    EXPECT_EQ(answers[0].kind, WebClientAdmission::Kind::admitted);
    EXPECT_EQ(answers[0].identity, "camera-21");
    EXPECT_EQ(answers[1], WebClientAdmission::joinSecretRequired());

    // A returning client shows its own secret instead of the join secret. The question waits in
    // the queue while the receiver goes, and the state at decision time counts.
    ask(answers[0].clientSecret, std::nullopt);
    receiver.reset();
    ask(std::nullopt, joinSecret->value());
    queue->runUntilIdle();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[2].kind, WebClientAdmission::Kind::joinSecretRequired)
        << "asked before the release, decided after it";
    EXPECT_EQ(answers[3], WebClientAdmission::joinSecretRequired());
    // The first client alone was given an identity; the refused ones left nothing in the store.
    EXPECT_EQ(store->mintedWebIdentities().size(), 1u);
}

}  // namespace
}  // namespace lumetra
