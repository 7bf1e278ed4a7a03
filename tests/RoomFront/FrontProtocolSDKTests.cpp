/*
 * Checks the front's codec for the phone SDK's protobuf messages against the SDK's own: SDKPeer
 * encodes requests that FrontProtocolSDK decodes, and decodes the responses the codec writes. The
 * test's side of SDKPeer is protobuf's JSON form, where 64-bit integers are strings, bytes are
 * base64 and fields at their default value are left out, so a missing key often stands for false,
 * zero or the first enum value. Each test begins with SKIP_WITHOUT_SDK, before a peer is built.
 */
#include "RoomFront/FrontProtocolSDK.h"

#include "Control/LumetraServerVersion.h"
#include "RoomFront/SDKPeer.h"

#include <gtest/gtest.h>

namespace lumetra::testing {
namespace {

using json = nlohmann::json;

// Two publications that differ in announced: the first sets it, the second keeps the default and
// must stay out of what other participants are told. The first is also muted and simulcast, as
// false flags would not show up in the decoded JSON.
FrontParticipant participantWithCamera() {
    FrontParticipant p;
    p.identity = "camera-3";
    p.sid = "PA_4f9Kq2LmZx0a";
    p.metadata = "{\"name\":\"Phone\"}";
    FrontPublication up;
    up.sid = "TR_9cXv1Bn4Lk2s";
    up.width = 1280;
    up.height = 720;
    up.simulcast = true;
    up.muted = true;
    up.announced = true;
    FrontPublication pending;
    pending.sid = "TR_notYetUp0000";
    p.publications = {up, pending};
    return p;
}

TEST(FrontProtocolSDK, ReadsTheRequestsTheSDKEncodes) {
    SKIP_WITHOUT_SDK();
    SDKPeer sdk;
    // One call encodes the whole list and returns one byte string per request in the same order,
    // so the indexes below follow the list: requests[4] is addTrack, requests[9] is
    // updateMetadata. A request added in the middle shifts those after it.
    const auto bytes = sdk.encode(
        "SignalRequest",
        std::vector<json>{
            json{{"offer", {{"type", "offer"}, {"sdp", "v=0 offer"}, {"id", 3}}}},
            json{{"answer", {{"type", "answer"}, {"sdp", "v=0 answer"}}}},
            json{
                {"trickle",
                 {{"candidateInit", "{\"candidate\":\"candidate:1 1 udp 1 127.0.0.1 9 typ host\"}"},
                  {"target", "SUBSCRIBER"}}}},
            json{{"trickle", {{"target", "PUBLISHER"}, {"final", true}}}},
            json{{"addTrack",
                  {{"cid", "camera-cid"},
                   {"type", "VIDEO"},
                   {"source", "CAMERA"},
                   {"width", 1280},
                   {"height", 720},
                   {"layers",
                    json::array({{{"quality", "LOW"}, {"width", 320}, {"height", 180}},
                                 {{"quality", "HIGH"}, {"width", 1280}, {"height", 720}}})}}}},
            json{{"mute", {{"sid", "TR_9cXv1Bn4Lk2s"}, {"muted", true}}}},
            json{{"leave", {{"reason", "CLIENT_INITIATED"}, {"action", "DISCONNECT"}}}},
            json{{"ping", "1766880000000"}},
            json{{"pingReq", {{"timestamp", "1766880000123"}, {"rtt", "40"}}}},
            json{{"updateMetadata", {{"metadata", "m"}, {"requestId", 7}}}},
            // Requests the front does not read.
            json{{"subscription", {{"trackSids", json::array({"TR_x"})}, {"subscribe", true}}}},
            json{{"updateVideoTrack", {{"trackSid", "TR_x"}, {"width", 2}}}},
        });
    ASSERT_EQ(bytes.size(), 12u);
    FrontProtocolSDK codec;
    std::vector<FrontRequest> requests;
    for (const auto& message : bytes) {
        auto request = codec.decode(message);
        ASSERT_TRUE(request.has_value()) << request.error().message;
        requests.push_back(*request);
    }
    using T = FrontRequest::Type;
    EXPECT_EQ(requests[0].type, T::offer);
    EXPECT_EQ(requests[0].sdp, "v=0 offer");
    EXPECT_EQ(requests[1].type, T::answer);
    EXPECT_EQ(requests[1].sdp, "v=0 answer");
    EXPECT_EQ(requests[2].type, T::trickle);
    // A trickle has no track, so its target travels in trackSid, in lower case: SUBSCRIBER arrives
    // as "subscriber".
    EXPECT_EQ(requests[2].trackSid, "subscriber");
    EXPECT_EQ(requests[2].candidate,
              "{\"candidate\":\"candidate:1 1 udp 1 127.0.0.1 9 typ host\"}");
    EXPECT_EQ(requests[3].trackSid, "publisher");
    // The final trickle has no candidateInit, and the codec reports that as an absent candidate,
    // not as an empty string.
    EXPECT_FALSE(requests[3].candidate.has_value());
    EXPECT_EQ(requests[4].type, T::addTrack);
    EXPECT_EQ(requests[4].cid, "camera-cid");
    EXPECT_EQ(requests[4].kind, "video");
    EXPECT_EQ(requests[4].source, "camera");
    EXPECT_EQ(requests[4].width, 1280);
    EXPECT_EQ(requests[4].height, 720);
    // The request carries no simulcast flag; the codec works out true for this track, which lists
    // two layers.
    EXPECT_TRUE(requests[4].simulcast);
    // LOW becomes quality 0 and HIGH becomes 2. The last number is the bitrate, 0 here because the
    // request's layers give none.
    EXPECT_EQ(requests[4].layers,
              (std::vector<FrontVideoLayer>{{0, 320, 180, 0}, {2, 1280, 720, 0}}));
    EXPECT_EQ(requests[5].type, T::mute);
    EXPECT_EQ(requests[5].trackSid, "TR_9cXv1Bn4Lk2s");
    EXPECT_TRUE(requests[5].muted);
    EXPECT_EQ(requests[6].type, T::leave);
    EXPECT_EQ(requests[7].type, T::ping);
    // The timestamp is a double, which holds whole milliseconds of this size exactly (they are far
    // below 2^53), so comparing for equality is sound.
    EXPECT_EQ(requests[7].ts, 1766880000000.0);
    // Both ping forms decode to the same type; pingRequest keeps them apart so that pongFor can
    // answer each in its own form.
    EXPECT_FALSE(requests[7].pingRequest);
    EXPECT_EQ(requests[8].type, T::ping);
    EXPECT_EQ(requests[8].ts, 1766880000123.0);
    EXPECT_TRUE(requests[8].pingRequest);
    EXPECT_EQ(requests[9].type, T::updateMetadata);
    EXPECT_EQ(requests[9].metadata, "m");
    // The SDK's numeric request id is held as text. error() takes that text back and writes it as
    // a number again, as the requestResponse check further down shows.
    EXPECT_EQ(requests[9].rid, "7");
    // A well-formed request the front has no use for decodes as unknown instead of failing, since
    // a decoding failure like those in the next test is fatal to the session.
    EXPECT_EQ(requests[10].type, T::unknown);
    EXPECT_EQ(requests[11].type, T::unknown);
}

TEST(FrontProtocolSDK, GarbageTruncatedAndOversizedBytesEndTheSession) {
    SKIP_WITHOUT_SDK();
    SDKPeer sdk;
    // The 300 characters put the cut at half the bytes inside the sdp, so the length written
    // before it promises more than is left.
    const auto offer = sdk.encode(
        "SignalRequest", json{{"offer", {{"type", "offer"}, {"sdp", std::string(300, 'x')}}}});
    const auto bigOffer = sdk.encode(
        "SignalRequest",
        json{{"offer",
              {{"type", "offer"}, {"sdp", std::string(FrontProtocolSDK::sdpLimit + 1, 'x')}}}});
    FrontProtocolSDK codec;
    // The byte cases pass their length to std::string, so the count does not depend on a
    // terminator. A protobuf tag is the field number times 8 plus the wire type: 0x0f is field 1
    // with type 7, which does not exist, and 0x02 is field 0, which is not allowed.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"a wire type protobuf has not", std::string("\x0f\x01\x02", 3)},
        {"a field number zero", std::string("\x02\x01x", 3)},
        {"JSON text", "{\"type\":\"ping\"}"},
        {"truncated", offer.substr(0, offer.size() / 2)},
        {"an unfinished varint", std::string("\x70\xff\xff", 3)},
        {"over the message limit", std::string(FrontProtocolSDK::messageLimit + 1, '\0')},
        {"an sdp over its limit", bigOffer},
    };
    for (const auto& [name, bytes] : cases) {
        const auto decoded = codec.decode(bytes);
        ASSERT_FALSE(decoded.has_value()) << name;
        EXPECT_TRUE(decoded.error().fatal) << name;
    }
    // The uncut offer decodes with the same codec, so the truncated case failed because of the
    // cut, and the failures before it left nothing behind that spoils a later message.
    EXPECT_TRUE(codec.decode(offer).has_value());
}

TEST(FrontProtocolSDK, TheSDKReadsTheJoinResponse) {
    SKIP_WITHOUT_SDK();
    FrontProtocolSDK codec;
    FrontParticipant self;
    self.identity = "camera-4";
    self.sid = "PA_selfSelfSelf";
    FrontParticipant receiver;
    receiver.identity = "mac-receiver";
    receiver.sid = "PA_receiver0000";
    const auto camera = participantWithCamera();
    FrontCodec::JoinView view;
    view.room = "lumetra-room";
    view.roomSid = "RM_roomRoomRoom";
    // The view holds pointers to the participants, so they have to stay alive until join() has
    // returned.
    view.self = &self;
    view.others = {&receiver, &camera};
    view.canPublish = true;
    view.canPublishData = true;
    SDKPeer sdk;
    const auto message = sdk.decode("SignalResponse", codec.join(view));
    const auto& join = message["join"];
    EXPECT_EQ(join["room"]["name"], "lumetra-room");
    EXPECT_EQ(join["room"]["sid"], "RM_roomRoomRoom");
    EXPECT_EQ(join["participant"]["identity"], "camera-4");
    EXPECT_EQ(join["participant"]["sid"], "PA_selfSelfSelf");
    // Comparing the whole object also shows that no other permission is granted.
    EXPECT_EQ(join["participant"]["permission"],
              (json{{"canPublish", true}, {"canPublishData", true}}));
    ASSERT_EQ(join["otherParticipants"].size(), 2u);
    EXPECT_EQ(join["otherParticipants"][0]["identity"], "mac-receiver");
    EXPECT_EQ(join["otherParticipants"][0]["state"], "ACTIVE");
    const auto& other = join["otherParticipants"][1];
    EXPECT_EQ(other["metadata"], "{\"name\":\"Phone\"}");
    // Only the publication whose media is up.
    ASSERT_EQ(other["tracks"].size(), 1u);
    // The whole object is compared, so a field added to or dropped from the codec's track shows up
    // here.
    EXPECT_EQ(other["tracks"][0], (json{{"sid", "TR_9cXv1Bn4Lk2s"},
                                        {"type", "VIDEO"},
                                        {"muted", true},
                                        {"width", 1280},
                                        {"height", 720},
                                        {"simulcast", true},
                                        {"source", "CAMERA"}}));
    // An empty server list and a false subscriberPrimary are both defaults, so they read as
    // missing keys.
    EXPECT_FALSE(join.contains("iceServers"));
    EXPECT_FALSE(join.contains("subscriberPrimary"));
    EXPECT_EQ(join["pingInterval"], 5);
    EXPECT_EQ(join["pingTimeout"], 15);
    EXPECT_EQ(join["serverVersion"], std::string(lumetraServerVersion()));
    EXPECT_EQ(join["serverInfo"]["protocol"], 16);
    EXPECT_EQ(join["serverInfo"]["version"], std::string(lumetraServerVersion()));
    EXPECT_FALSE(std::string(lumetraServerVersion()).empty());
}

TEST(FrontProtocolSDK, TheSDKReadsUpdatesLeavesAndAnswers) {
    SKIP_WITHOUT_SDK();
    FrontProtocolSDK codec;
    const auto camera = participantWithCamera();
    FrontRequest ping;
    ping.ts = 1766880000000;
    // The two pings share a timestamp and differ only in pingRequest, so any difference between
    // their answers comes from that flag.
    FrontRequest pingRequest = ping;
    pingRequest.pingRequest = true;
    FrontPublication published;
    published.sid = "TR_9cXv1Bn4Lk2s";
    published.width = 640;
    published.height = 480;
    published.simulcast = true;
    published.layers = {{0, 320, 240, 150000}, {2, 640, 480, 900000}};
    SDKPeer sdk;
    // The answers keep the order of this list: messages[2] to messages[6] are the five leaves,
    // messages[8] and messages[9] the two pongs.
    const auto messages = sdk.decode(
        "SignalResponse",
        std::vector<std::string>{
            codec.participantLeft(camera, "disconnected"), codec.trackMuted(camera, "", true),
            codec.leave("removed"), codec.leave("duplicate-identity"),
            codec.leave("server-shutdown"), codec.leave("media-server-lost"),
            codec.leave("resume-refused"), codec.error("7", "unauthorized", "no metadata"),
            codec.pongFor(ping, 1766880000012), codec.pongFor(pingRequest, 1766880000012),
            codec.trackPublishedResponse("camera-cid", published),
            codec.publishAnswer(std::nullopt, "", "v=0 answer"),
            codec.trickle("publisher", std::string("{\"candidate\":\"c\"}"))});
    const auto& left = messages[0]["update"]["participants"][0];
    EXPECT_EQ(left["sid"], "PA_4f9Kq2LmZx0a");
    EXPECT_EQ(left["identity"], "camera-3");
    EXPECT_EQ(left["state"], "DISCONNECTED");
    // The front's word "disconnected" becomes the SDK's SIGNAL_CLOSE.
    EXPECT_EQ(left["disconnectReason"], "SIGNAL_CLOSE");
    EXPECT_EQ(messages[1]["update"]["participants"][0]["tracks"][0]["muted"], true);
    // These three leaves carry a reason alone, with neither canReconnect nor an action, so the
    // phone is not invited back. A lost media server and a refused resume, below, ask for a
    // RECONNECT instead.
    EXPECT_EQ(messages[2]["leave"], (json{{"reason", "PARTICIPANT_REMOVED"}}));
    EXPECT_EQ(messages[3]["leave"], (json{{"reason", "DUPLICATE_IDENTITY"}}));
    EXPECT_EQ(messages[4]["leave"], (json{{"reason", "SERVER_SHUTDOWN"}}));
    EXPECT_EQ(messages[5]["leave"],
              (json{{"canReconnect", true}, {"reason", "MEDIA_FAILURE"}, {"action", "RECONNECT"}}));
    EXPECT_EQ(messages[6]["leave"]["action"], "RECONNECT");
    EXPECT_EQ(messages[7]["requestResponse"],
              (json{{"requestId", 7}, {"reason", "NOT_ALLOWED"}, {"message", "no metadata"}}));
    // The plain pong returns the ping's own timestamp, not the time passed to pongFor. The
    // pongResp carries both, here 12 milliseconds apart.
    EXPECT_EQ(messages[8], (json{{"pong", "1766880000000"}}));
    EXPECT_EQ(messages[9]["pongResp"],
              (json{{"lastPingTimestamp", "1766880000000"}, {"timestamp", "1766880000012"}}));
    EXPECT_EQ(messages[10]["trackPublished"]["cid"], "camera-cid");
    EXPECT_EQ(messages[10]["trackPublished"]["track"]["sid"], "TR_9cXv1Bn4Lk2s");
    EXPECT_EQ(messages[10]["trackPublished"]["track"]["width"], 640);
    EXPECT_EQ(messages[10]["trackPublished"]["track"]["source"], "CAMERA");
    // The first layer shows no quality because LOW is the enum's zero value, which the JSON leaves
    // out; HIGH is written.
    EXPECT_EQ(messages[10]["trackPublished"]["track"]["layers"],
              (json::array(
                  {{{"width", 320}, {"height", 240}, {"bitrate", 150000}},
                   {{"quality", "HIGH"}, {"width", 640}, {"height", 480}, {"bitrate", 900000}}})));
    EXPECT_EQ(messages[11]["answer"], (json{{"type", "answer"}, {"sdp", "v=0 answer"}}));
    // PUBLISHER is likewise the zero value of the target, so only the candidate shows.
    EXPECT_EQ(messages[12]["trickle"], (json{{"candidateInit", "{\"candidate\":\"c\"}"}}));
    // A refusal without a request id has no message in the SDK's protocol.
    EXPECT_TRUE(codec.error(std::nullopt, "rate-limited", "too many").empty());
}

TEST(FrontProtocolSDK, DataPacketsBothWaysAndTheWrittenSenderIsNotRead) {
    SKIP_WITHOUT_SDK();
    FrontProtocolSDK codec;
    SDKPeer sdk;
    // The first packet names mac-receiver as its sender, both on the packet and in its user part,
    // to show that the codec does not pass such a claim on. The payloads are base64 only in this
    // JSON form; the encoded packets hold the plain bytes.
    const auto sent = sdk.encode(
        "DataPacket",
        std::vector<json>{
            json{{"kind", "RELIABLE"},
                 {"participantIdentity", "mac-receiver"},
                 {"destinationIdentities", json::array({"mac-receiver"})},
                 {"user",
                  {{"participantIdentity", "mac-receiver"},
                   {"participantSid", "PA_receiver0000"},
                   {"payload", "eyJhY3Rpb24iOiJhY3RpdmF0ZSJ9"},
                   {"topic", "lumetra-control"}}}},
            json{{"kind", "LOSSY"},
                 {"user", {{"payload", "YQ=="}, {"destinationSids", json::array({"PA_x"})}}}},
            json{{"kind", "RELIABLE"}, {"speaker", json::object()}},
            json{{"user", {{"payload", std::string(22000, 'A')}}}}});
    const auto control = codec.decodeData(sent[0]);
    ASSERT_TRUE(control.has_value());
    EXPECT_EQ(control->topic, "lumetra-control");
    EXPECT_EQ(control->payload, "{\"action\":\"activate\"}");
    EXPECT_EQ(control->destinations, std::vector<std::string>{"mac-receiver"});
    EXPECT_TRUE(control->reliable);
    // Both sender fields stay empty although the packet filled them in, so a caller cannot take
    // the sender from a decoded packet.
    EXPECT_TRUE(control->fromIdentity.empty());
    EXPECT_TRUE(control->fromSid.empty());
    const auto lossy = codec.decodeData(sent[1]);
    ASSERT_TRUE(lossy.has_value());
    EXPECT_FALSE(lossy->reliable);
    // Destinations given as sids in the user part land in the same list as the identities of the
    // first packet.
    EXPECT_EQ(lossy->destinations, std::vector<std::string>{"PA_x"});
    // A valid packet without a user part, here a speaker update, is an error and not an empty data
    // packet.
    EXPECT_FALSE(codec.decodeData(sent[2]).has_value());
    ASSERT_FALSE(codec.decodeData(sent[3]).has_value());
    // 22000 base64 characters stand for 16500 bytes (three for every four), more than the codec
    // takes in one payload.
    EXPECT_EQ(codec.decodeData(sent[3]).error().code, "too-large");
    EXPECT_TRUE(codec.decodeData("\x0f\x0f").error().fatal);

    // In the other direction the front's own sender fields are written out, on the packet and
    // again in its user part, and reliable = false becomes LOSSY.
    FrontDataPacket state;
    state.topic = "lumetra-state";
    state.payload = "{\"program\":\"camera-3\"}";
    state.reliable = false;
    state.fromIdentity = "mac-receiver";
    state.fromSid = "PA_receiver0000";
    const auto received = sdk.decode("DataPacket", codec.data(state));
    EXPECT_EQ(received["kind"], "LOSSY");
    EXPECT_EQ(received["participantIdentity"], "mac-receiver");
    EXPECT_EQ(received["user"]["participantIdentity"], "mac-receiver");
    EXPECT_EQ(received["user"]["participantSid"], "PA_receiver0000");
    EXPECT_EQ(received["user"]["topic"], "lumetra-state");
    EXPECT_EQ(received["user"]["payload"], "eyJwcm9ncmFtIjoiY2FtZXJhLTMifQ==");
}

}  // namespace
}  // namespace lumetra::testing
