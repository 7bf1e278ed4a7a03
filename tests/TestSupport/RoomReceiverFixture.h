/*
 * Sets up a RoomReceiver whose room, administration and time are under the test's control. SetUp
 * wires the parts together, connect() starts the receiver and answers its pending connect, and the
 * join and subscribe helpers first update the room's participant list and then raise the matching
 * event. These helpers run the manual queue until idle, so work the receiver posted there is done
 * before the test checks anything. What the receiver did is read back from the event log, the
 * published messages and its status map.
 */
#pragma once

#include "Diagnostics/EventLog.h"
#include "MediaServer/ServerCredentials.h"
#include "Pairing/PairedDevicesStore.h"
#include "Persistence/PersistenceHealth.h"
#include "Platform/Runtime/ManualMainQueue.h"
#include "Receiver/RoomReceiver.h"
#include "RoomFront/RoomServiceClient.h"
#include "TestSupport/ScriptedRoomClient.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TestReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lumetra::testing {

// The texts the log holds under the category, oldest first.
inline std::vector<std::string> eventTexts(const EventLog& log, std::string_view category) {
    std::vector<std::string> texts;
    for (const auto& entry : log.snapshot()) {
        if (entry.category == category) {
            texts.push_back(entry.text);
        }
    }
    return texts;
}

// Room administration that records every removal and succeeds, and lists the participants
// given (none unless set).
class RecordingRoomAdmin final : public RoomParticipantRemoving {
public:
    // Records the removal as "room/identity" and completes inside the call, so the answer does not
    // wait for a turn of the queue.
    void removeParticipant(const std::string& room, const std::string& identity,
                           RemoveCompletion completion) override {
        removed.push_back(room + "/" + identity);
        completion({});
    }
    // The room name is ignored: the same list answers for any room.
    void listParticipants(const std::string&, ListCompletion completion) override {
        completion(listed);
    }
    std::vector<std::string> removed;
    std::vector<std::string> listed;
};

// A receiver over the scripted room client, its own store, event log and manual queue.
class RoomReceiverFixtureTest : public ::testing::Test {
protected:
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    TempDir folder;
    // Declared before the receiver, which is given its address: members are destroyed in reverse
    // order, so the fixture lets go of the receiver first.
    EventLog events{500, 0};
    std::shared_ptr<PairedDevicesStore> store;
    std::shared_ptr<RoomReceiver> receiver;
    std::shared_ptr<RecordingRoomAdmin> admin = std::make_shared<RecordingRoomAdmin>();
    // Not owned: the client is handed to the receiver in SetUp, and this pointer is good only as
    // long as that client lives.
    ScriptedRoomClient* room = nullptr;

    void SetUp() override {
        queue->adoptCurrentThread();
        store = testing::makeTestDevicesStore(folder.path(), queue);
        receiver = RoomReceiver::make(store, queue, queue->clock(), &events);
        testing::keepWebCameraIdentityOffDisk(*receiver, queue);
        receiver->credentials = [] {
            return ServerCredentials{"test-key", "test-secret-0123456789"};
        };
        receiver->roomAdmin = admin;
        auto client = std::make_unique<ScriptedRoomClient>();
        // Taken before the move below, which leaves client empty.
        room = client.get();
        receiver->attachRoomClient(std::move(client));
    }

    // The receiver's event texts, oldest first.
    std::vector<std::string> texts() const { return eventTexts(events, "receiver"); }
    // Matches a whole text, not a part of one, and looks only at the "receiver" category.
    bool logged(const std::string& text) const {
        const auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }

    // Starts and connects, the room holding the given participants.
    void connect(std::vector<RemoteParticipantSnapshot> participants = {}) {
        // Listed before the connect is answered, so the participants are already there when the
        // client reports connected.
        room->setParticipants(std::move(participants));
        receiver->startServerAndPublishPairing();
        // Lets the receiver issue its connect. With none in flight answerConnect returns false and
        // the assertion fails; it then leaves only this helper, and the test body goes on.
        queue->runUntilIdle();
        ASSERT_TRUE(room->answerConnect({}));
        queue->runUntilIdle();
        ASSERT_TRUE(receiver->isConnected());
    }

    // A participant joins with one video publication, which the receiver then subscribes.
    std::shared_ptr<ScriptedVideoTrack> joinAndSubscribe(const std::string& identity,
                                                         const std::string& participantSID,
                                                         const std::string& publicationSID) {
        auto participant = scriptedParticipant(identity, participantSID, {publicationSID});
        auto listed = room->remoteParticipants();
        // A join under a known identity replaces the old entry: with "cam" listed as PA_1, joining
        // it as PA_2 leaves one "cam", now PA_2.
        std::erase_if(listed, [&](const auto& p) { return p.identity == identity; });
        listed.push_back(participant);
        room->setParticipants(listed);
        room->events().participantConnected(participant);
        queue->runUntilIdle();
        return subscribe(identity, publicationSID);
    }

    // Marks the publication subscribed in the room's list, then reports the new track. The track's
    // SID comes from the publication's, so "PUB1" gives "TR_PUB1".
    std::shared_ptr<ScriptedVideoTrack> subscribe(const std::string& identity,
                                                  const std::string& publicationSID) {
        auto track = std::make_shared<ScriptedVideoTrack>("TR_" + publicationSID);
        auto listed = room->remoteParticipants();
        // Sent with the event only if the identity is not listed; otherwise the listed entry, with
        // its updated flag, takes its place.
        RemoteParticipantSnapshot participant = scriptedParticipant(identity, "PA_" + identity);
        for (auto& p : listed) {
            if (p.identity == identity) {
                for (auto& publication : p.publications) {
                    if (publication.sid == publicationSID) {
                        publication.isSubscribed = true;
                    }
                }
                participant = p;
            }
        }
        // remoteParticipants returned a copy, so the changed flag must be written back to reach
        // the room.
        room->setParticipants(listed);
        RemoteTrackPublication publication{publicationSID, "camera", RoomTrackKind::video, true};
        room->events().trackSubscribed(participant, publication, track);
        queue->runUntilIdle();
        return track;
    }

    // Raises only the event: the room's list keeps the participant and its subscribed flag. The
    // participant sent is a fresh one with the SID "PA_" plus the identity and no publications.
    void unsubscribe(const std::string& identity, const std::string& publicationSID,
                     std::shared_ptr<ScriptedVideoTrack> track) {
        RemoteTrackPublication publication{publicationSID, "camera", RoomTrackKind::video};
        room->events().trackUnsubscribed(scriptedParticipant(identity, "PA_" + identity),
                                         publication, std::move(track));
        queue->runUntilIdle();
    }

    // The stage states sent so far, parsed; checks each went compact and unreliable.
    std::vector<nlohmann::json> stageStates() const {
        std::vector<nlohmann::json> states;
        for (const auto& message : room->published()) {
            EXPECT_EQ(message.options.topic, "lumetra-state");
            EXPECT_FALSE(message.options.reliable);
            EXPECT_TRUE(message.options.destinationIdentities.empty());
            auto parsed = nlohmann::json::parse(message.text);
            // The parsed object keeps its keys sorted and dump() adds no spaces, so the sent text
            // must have both properties: {"b":1,"a":2} would come back as {"a":2,"b":1} and fail.
            EXPECT_EQ(parsed.dump(), message.text) << "not compact";
            states.push_back(std::move(parsed));
        }
        return states;
    }

    // An identity without an entry gives a default status, and looking it up adds nothing to the
    // receiver's map.
    SourceStatus status(const std::string& identity) const {
        const auto found = receiver->sourceStatusByIdentity.find(identity);
        return found == receiver->sourceStatusByIdentity.end() ? SourceStatus{} : found->second;
    }
};

}  // namespace lumetra::testing
