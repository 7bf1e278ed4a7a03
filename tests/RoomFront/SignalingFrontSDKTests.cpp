#include "MediaServer/JanusTestServer.h"
#include "RoomFront/FrontTestClient.h"
#include "RoomFront/FrontTestHarness.h"
#include "RoomFront/SDKPeer.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/RawSocket.h"
#include "TestSupport/ThreadSanitizer.h"
#include "TestSupport/WebRTCTestDataAnswerer.h"

#include "Pairing/RoomAccessToken.h"
#include "Platform/RTC/WebRTCDataPeer.h"
#include "Platform/Text/Base64.h"
#include "RoomFront/JanusMediaLink.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumetra::testing {
namespace {

// The query the SDK's v0 road sends on "/rtc".
const std::string kSDKQuery = "&auto_subscribe=1&sdk=js&version=2.25.0&protocol=16";
const std::string kSIDPlaceholder = "TR_placeholder0";
// The camera's add-track request.
const json kAddCamera = {{"addTrack",
                          {{"cid", "camera-cid"},
                           {"type", "VIDEO"},
                           {"source", "CAMERA"},
                           {"width", 1280},
                           {"height", 720}}}};

std::string phoneToken(Front& f, const std::string& identity, std::int64_t lifetime = 604800) {
    return f.token(identity, RoomAccessToken::phoneGrants("lumetra-room"), lifetime);
}

// A raw WebSocket client speaking the SDK's binary frames; what it receives is decoded later by
// the SDK itself, in one batch.
class SDKClient {
public:
    explicit SDKClient(std::uint16_t port) : socket(port) {}

    // The head of the upgrade as the SDK sends it (no subprotocol).
    std::string upgrade(const std::string& token, const std::string& extra = "") {
        return socket.upgrade("/rtc?access_token=" + token + kSDKQuery + extra, std::nullopt);
    }
    void send(const std::string& bytes) { socket.sendFrame(0x2, bytes); }
    // The next binary message, answering pings; none once the front closed or went quiet.
    std::optional<std::string> read() {
        while (auto frame = socket.readFrame()) {
            if (frame->opcode == 0x9) {
                socket.sendFrame(0xA, frame->payload);
                continue;
            }
            if (frame->opcode == 0x8) {
                closeCode = frame->closeCode();
                return std::nullopt;
            }
            EXPECT_EQ(frame->opcode, 0x2) << "the SDK's messages are binary";
            received.push_back(frame->payload);
            return frame->payload;
        }
        return std::nullopt;
    }
    // Every message until the front closes.
    void readToClose() {
        while (read()) {
        }
    }
    // The text that follows a protobuf string's length, as it stands in the bytes.
    static std::string sidIn(const std::string& bytes, const std::string& prefix) {
        const auto at = bytes.find(prefix);
        return at == std::string::npos ? "" : bytes.substr(at, 15);
    }

    FrontTestClient socket;
    std::vector<std::string> received;
    std::uint16_t closeCode = 0;
};

// A phone's session on the front, its join response read.
std::unique_ptr<SDKClient> joinPhone(Front& f, const std::string& identity) {
    auto phone = std::make_unique<SDKClient>(f.port());
    phone->upgrade(phoneToken(f, identity));
    EXPECT_TRUE(phone->read());
    return phone;
}

TEST(SignalingFrontSDK, JoinsPingsPublishesMutesAndLeavesOverTheRoomModel) {
    SKIP_WITHOUT_SDK();
    SDKPeer sdk;
    const auto requests = sdk.encode(
        "SignalRequest", std::vector<json>{
                             json{{"ping", "1766880000000"}},
                             json{{"pingReq", {{"timestamp", "1766880000500"}}}},
                             kAddCamera,
                             json{{"mute", {{"sid", kSIDPlaceholder}, {"muted", true}}}},
                             json{{"updateMetadata", {{"metadata", "{}"}, {"requestId", 9}}}},
                             json{{"leave", {{"reason", "CLIENT_INITIATED"}}}},
                         });
    ASSERT_EQ(requests.size(), 6u);

    Front f;
    auto receiver = f.join(f.receiverToken());
    SDKClient phone(f.port());
    const auto head = phone.upgrade(phoneToken(f, "camera-3"));
    ASSERT_TRUE(head.starts_with("HTTP/1.1 101")) << head;
    EXPECT_EQ(head.find("Sec-WebSocket-Protocol"), std::string::npos);
    ASSERT_TRUE(phone.read());  // join
    const auto joined = receiver->readType("participant-joined");
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)["participant"]["identity"], "camera-3");

    phone.send(requests[0]);
    phone.send(requests[1]);
    phone.send(requests[2]);
    ASSERT_TRUE(phone.read());  // pong
    ASSERT_TRUE(phone.read());  // pong response
    const auto published = phone.read();
    ASSERT_TRUE(published);
    const auto trackSid = SDKClient::sidIn(*published, "TR_");
    ASSERT_EQ(trackSid.size(), 15u);
    auto mute = requests[3];
    mute.replace(mute.find(kSIDPlaceholder), kSIDPlaceholder.size(), trackSid);
    phone.send(mute);
    const auto muted = receiver->readType("track-muted");
    ASSERT_TRUE(muted);
    EXPECT_EQ((*muted)["trackSid"], trackSid);
    EXPECT_EQ((*muted)["muted"], true);
    ASSERT_TRUE(phone.read());  // its own participant update
    phone.send(requests[4]);
    ASSERT_TRUE(phone.read());  // the refusal

    // The others' changes reach the phone as participant updates.
    auto guest = f.join(f.guestToken("camera-9"));
    ASSERT_TRUE(phone.read());
    guest->sendJSON({{"type", "update-metadata"}, {"metadata", "{\"show\":1}"}});
    ASSERT_TRUE(phone.read());
    phone.send(requests[5]);
    const auto left = receiver->readType("participant-left");
    ASSERT_TRUE(left);
    EXPECT_EQ((*left)["participant"]["identity"], "camera-3");
    EXPECT_EQ((*left)["reason"], "left");
    phone.readToClose();
    EXPECT_EQ(f.front->sessionCount(), 2u);

    const auto messages = sdk.decode("SignalResponse", phone.received);
    ASSERT_GE(messages.size(), 8u);
    const auto& join = messages[0]["join"];
    EXPECT_EQ(join["room"]["name"], "lumetra-room");
    EXPECT_TRUE(join["room"]["sid"].get<std::string>().starts_with("RM_"));
    EXPECT_EQ(join["participant"]["identity"], "camera-3");
    EXPECT_TRUE(join["participant"]["sid"].get<std::string>().starts_with("PA_"));
    EXPECT_EQ(join["participant"]["permission"],
              (json{{"canPublish", true}, {"canPublishData", true}}));
    ASSERT_EQ(join["otherParticipants"].size(), 1u);
    EXPECT_EQ(join["otherParticipants"][0]["identity"], "mac-receiver");
    EXPECT_EQ(join["serverInfo"]["protocol"], 16);
    EXPECT_EQ(messages[1], (json{{"pong", "1766880000000"}}));
    EXPECT_EQ(messages[2]["pongResp"]["lastPingTimestamp"], "1766880000500");
    EXPECT_TRUE(messages[2]["pongResp"].contains("timestamp"));
    EXPECT_EQ(messages[3]["trackPublished"]["cid"], "camera-cid");
    EXPECT_EQ(messages[3]["trackPublished"]["track"]["sid"], trackSid);
    EXPECT_EQ(messages[3]["trackPublished"]["track"]["width"], 1280);
    EXPECT_EQ(messages[4]["update"]["participants"][0]["identity"], "camera-3");
    EXPECT_EQ(messages[5]["requestResponse"]["requestId"], 9);
    EXPECT_EQ(messages[5]["requestResponse"]["reason"], "NOT_ALLOWED");
    const auto& guestJoined = messages[6]["update"]["participants"][0];
    EXPECT_EQ(guestJoined["identity"], "camera-9");
    EXPECT_EQ(guestJoined["state"], "ACTIVE");
    const auto& update = messages[7]["update"]["participants"][0];
    EXPECT_EQ(update["identity"], "camera-9");
    EXPECT_EQ(update["metadata"], "{\"show\":1}");
}

// The SDK's client waits for its own metadata in a participant update: an SDK session hears
// its own, merged like everyone else's to one a second, the latest.
TEST(SignalingFrontSDK, ThePhoneHearsItsOwnMetadataMergedToOneASecond) {
    SKIP_WITHOUT_SDK();
    SDKPeer sdk;
    std::vector<json> updates;
    for (const char* value : {"a", "b", "c"})
        updates.push_back(json{{"updateMetadata", {{"metadata", value}, {"requestId", 1}}}});
    // The pong says the front has taken all three.
    updates.push_back(json{{"ping", "1766880000000"}});
    const auto requests = sdk.encode("SignalRequest", updates);
    ASSERT_EQ(requests.size(), 4u);

    Front f;
    auto receiver = f.join(f.receiverToken());
    auto grants = RoomAccessToken::phoneGrants("lumetra-room");
    grants.canUpdateOwnMetadata = true;
    SDKClient phone(f.port());
    phone.upgrade(f.token("camera-3", grants));
    ASSERT_TRUE(phone.read());  // join
    ASSERT_TRUE(receiver->readType("participant-joined"));
    for (const auto& request : requests)
        phone.send(request);
    ASSERT_TRUE(phone.read());
    ASSERT_TRUE(phone.read());
    const auto first = receiver->readType("participant-metadata");
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["metadata"], "a");
    f.time.advance(1.1);
    ASSERT_TRUE(phone.read());
    const auto latest = receiver->readType("participant-metadata");
    ASSERT_TRUE(latest);
    EXPECT_EQ((*latest)["metadata"], "c");

    const auto messages = sdk.decode("SignalResponse", phone.received);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[1]["update"]["participants"][0]["identity"], "camera-3");
    EXPECT_EQ(messages[1]["update"]["participants"][0]["metadata"], "a");
    EXPECT_TRUE(messages[2].contains("pong"));
    EXPECT_EQ(messages[3]["update"]["participants"][0]["metadata"], "c");
}

// A publisher connection's offer as the SDK makes it: its two data channels first, then with
// a VP8 camera added.
std::string publisherOffer(bool withVideo) {
    std::string fingerprint;
    for (int i = 0; i < 32; ++i)
        fingerprint += (i ? ":" : "") + std::string("CD");
    const std::string transport =
        "c=IN IP4 0.0.0.0\r\na=ice-ufrag:sdkp\r\n"
        "a=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=ice-options:trickle\r\n"
        "a=fingerprint:sha-256 " +
        fingerprint + "\r\na=setup:actpass\r\n";
    std::string sdp = "v=0\r\no=- 4611731400430051337 " + std::string(withVideo ? "3" : "2") +
                      " IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0" +
                      (withVideo ? " 1" : "") + "\r\na=msid-semantic: WMS\r\n" +
                      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n" + transport +
                      "a=mid:0\r\na=sctp-port:5000\r\na=max-message-size:262144\r\n";
    if (withVideo)
        sdp += "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n" + transport +
               "a=mid:1\r\na=sendonly\r\na=msid:camera track\r\na=rtcp-mux\r\na=rtcp-rsize\r\n"
               "a=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack\r\na=rtcp-fb:96 nack pli\r\n"
               "a=ssrc:2222 cname:phone\r\n";
    return sdp;
}

const std::string kCandidate =
    R"({"candidate":"candidate:1 1 udp 2122260223 10.0.0.2 50000 typ host","sdpMid":"0","sdpMLineIndex":0})";

// The requests of a camera's publisher connection, in the order the SDK sends them.
std::vector<std::string> publisherRequests(SDKPeer& sdk) {
    return sdk.encode(
        "SignalRequest",
        std::vector<json>{
            json{{"offer", {{"type", "offer"}, {"sdp", publisherOffer(false)}, {"id", 1}}}},
            json{{"trickle", {{"candidateInit", kCandidate}, {"target", "PUBLISHER"}}}},
            json{{"trickle", {{"candidateInit", kCandidate}, {"target", "SUBSCRIBER"}}}},
            kAddCamera,
            json{{"offer", {{"type", "offer"}, {"sdp", publisherOffer(true)}, {"id", 2}}}},
        });
}

TEST(SignalingFrontSDK, ThePublisherConnectionIsOneFeedWhoseCameraIsAnnouncedOnceUpWithVideo) {
    SKIP_WITHOUT_SDK();
    SDKPeer sdk;
    const auto requests = publisherRequests(sdk);
    ASSERT_EQ(requests.size(), 5u);
    Front f;
    auto receiver = f.join(f.receiverToken());
    SDKClient phone(f.port());
    phone.upgrade(phoneToken(f, "camera-3"));
    ASSERT_TRUE(phone.read());  // join
    const auto joined = receiver->readType("participant-joined");
    ASSERT_TRUE(joined);
    const std::string phoneSid = (*joined)["participant"]["sid"];

    // The data-only offer publishes the feed; its answer comes back in the SDK's message.
    phone.send(requests[0]);
    ASSERT_TRUE(phone.read());
    phone.send(requests[1]);
    phone.send(requests[2]);
    phone.send(requests[3]);
    const auto published = phone.read();
    ASSERT_TRUE(published);
    const auto feed = SDKClient::sidIn(*published, "TR_");
    ASSERT_EQ(feed.size(), 15u);
    EXPECT_TRUE(f.media->called("publish " + feed + " camera-3 v=0"));
    EXPECT_TRUE(f.media->called("trickle " + feed + " " + kCandidate));
    {
        std::lock_guard lock(f.media->mutex);
        EXPECT_EQ(std::ranges::count_if(f.media->calls,
                                        [](const auto& c) { return c.starts_with("trickle"); }),
                  1);
    }

    // Only the offer with video renegotiates the feed and announces the camera.
    phone.send(requests[4]);
    ASSERT_TRUE(phone.read());
    EXPECT_TRUE(f.media->called("republish " + feed + " v=0"));
    const auto announced = receiver->readType("track-published");
    ASSERT_TRUE(announced);
    EXPECT_EQ((*announced)["publication"]["trackSid"], feed);
    EXPECT_EQ((*announced)["identity"], "camera-3");

    // The media server's candidates reach the SDK for its publisher connection; their end does
    // not (the SDK takes a trickle without a candidate for broken signalling).
    f.front->queue().async([&] { f.media->onCandidate(phoneSid, feed, std::nullopt); });
    f.front->queue().async([&] { f.media->onCandidate(phoneSid, feed, kCandidate); });
    ASSERT_TRUE(phone.read());

    const auto messages = sdk.decode("SignalResponse", phone.received);
    ASSERT_EQ(messages.size(), 5u);
    // Each answer names its offer: the SDK waits for that, not for any answer.
    EXPECT_EQ(messages[1],
              (json{{"answer", {{"type", "answer"}, {"sdp", "answer-sdp"}, {"id", 1}}}}));
    EXPECT_EQ(messages[2]["trackPublished"]["track"]["sid"], feed);
    EXPECT_EQ(messages[3],
              (json{{"answer", {{"type", "answer"}, {"sdp", "answer-sdp"}, {"id", 2}}}}));
    EXPECT_EQ(messages[4], (json{{"trickle", {{"candidateInit", kCandidate}}}}));

    // The SDK unpublishes its camera by renegotiating with the video section inactive: the
    // camera leaves the room, the feed stays; a new camera track takes the feed's SID again.
    std::string silent = publisherOffer(true);
    silent.replace(silent.find("a=sendonly"), 10, "a=inactive");
    const auto again = sdk.encode(
        "SignalRequest",
        std::vector<json>{json{{"offer", {{"type", "offer"}, {"sdp", silent}}}}, kAddCamera,
                          json{{"offer", {{"type", "offer"}, {"sdp", publisherOffer(true)}}}}});
    ASSERT_EQ(again.size(), 3u);
    phone.send(again[0]);
    ASSERT_TRUE(phone.read());
    const auto withdrawn = receiver->readType("track-unpublished");
    ASSERT_TRUE(withdrawn);
    EXPECT_EQ((*withdrawn)["trackSid"], feed);
    EXPECT_FALSE(f.media->called("unpublish ")) << "the feed carries the data channels";
    phone.send(again[1]);
    ASSERT_TRUE(phone.read());
    phone.send(again[2]);
    ASSERT_TRUE(phone.read());
    const auto back = receiver->readType("track-published");
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["publication"]["trackSid"], feed);
}

// A subscriber's wanted width picks among the layers the phone announced (the SDK lists them
// from the lowest up), not the browsers' fixed ladder.
TEST(SignalingFrontSDK, ASubscriberGetsThePhonesLayerThatFitsItsWidth) {
    SKIP_WITHOUT_SDK();
    SDKPeer sdk;
    auto addCamera = kAddCamera;
    addCamera["addTrack"]["width"] = 640;
    addCamera["addTrack"]["height"] = 360;
    addCamera["addTrack"]["layers"] = {{{"quality", "LOW"}, {"width", 320}, {"height", 180}},
                                       {{"quality", "MEDIUM"}, {"width", 640}, {"height", 360}}};
    const auto requests = sdk.encode(
        "SignalRequest",
        std::vector<json>{json{{"offer", {{"type", "offer"}, {"sdp", publisherOffer(false)}}}},
                          addCamera,
                          json{{"offer", {{"type", "offer"}, {"sdp", publisherOffer(true)}}}}});
    Front f;
    auto receiver = f.join(f.receiverToken());
    SDKClient phone(f.port());
    phone.upgrade(phoneToken(f, "camera-3"));
    ASSERT_TRUE(phone.read());  // join
    for (const auto& request : requests) {
        phone.send(request);
        ASSERT_TRUE(phone.read());
    }
    const auto published = receiver->readType("track-published");
    ASSERT_TRUE(published);
    const std::string track = (*published)["publication"]["trackSid"];
    EXPECT_EQ((*published)["publication"]["simulcast"], true);

    struct Case {
        int width;
        const char* layer;
    };
    const std::vector<Case> cases = {
        {960, "1/2"}, {640, "1/2"}, {639, "0/2"}, {320, "0/2"}, {160, "0/2"}, {1920, "1/2"},
    };
    receiver->sendJSON({{"type", "subscribe"}, {"rid", 9}, {"trackSid", track}, {"width", 960}});
    ASSERT_TRUE(receiver->readType("subscribe-offer"));
    receiver->sendJSON({{"type", "subscribe-answer"}, {"trackSid", track}, {"sdp", "answer"}});
    ASSERT_TRUE(receiver->readType("subscribed"));
    for (const auto& c : cases) {
        receiver->sendJSON({{"type", "update-subscription"},
                            {"trackSid", track},
                            {"width", c.width},
                            {"height", c.width * 9 / 16}});
    }
    receiver->sendJSON({{"type", "ping"}});
    ASSERT_TRUE(receiver->readType("pong"));
    std::vector<std::string> layers;
    {
        std::lock_guard lock(f.media->mutex);
        for (const auto& call : f.media->calls) {
            EXPECT_FALSE(call.starts_with("substream ")) << call;
            if (call.starts_with("layer " + track + " "))
                layers.push_back(call.substr(call.rfind(' ') + 1));
        }
    }
    std::vector<std::string> expected = {"1/2"};
    for (const auto& c : cases)
        expected.push_back(c.layer);
    EXPECT_EQ(layers, expected);
}

// The publisher connection against the real janus: its offers are the feed's publish and
// renegotiation, and the feed goes with the session.
TEST(SignalingFrontSDK, ThePublisherConnectionIsAJanusFeedUnderTheCamerasSID) {
    SKIP_WITHOUT_SDK();
    if (!JanusTestServer::installed())
        GTEST_SKIP() << "janus is not installed";
    JanusTestServer janus;
    const auto failure = janus.start();
    ASSERT_TRUE(failure.empty()) << failure;
    auto link = std::make_shared<JanusMediaLink>();
    std::atomic<bool> up{false};
    link->onReady = [&] { up = true; };
    {
        Front f(link);
        link->connect(janus.access);
        ASSERT_TRUE(janus.pumpUntil([&] { return up.load(); }, 5));
        SDKPeer sdk;
        const auto requests = publisherRequests(sdk);
        ASSERT_EQ(requests.size(), 5u);
        SDKClient phone(f.port());
        // Janus's answers take their time under load.
        phone.socket.setReadTimeout(10);
        // The next message of the kind; the media server's candidates come between.
        const auto next = [&](const std::string& kind) {
            while (const auto bytes = phone.read()) {
                auto message = sdk.decode("SignalResponse", *bytes);
                if (message.contains(kind))
                    return message[kind];
            }
            return json();
        };
        phone.upgrade(phoneToken(f, "camera-3"));
        const auto join = phone.read();
        ASSERT_TRUE(join);
        const auto phoneSid = SDKClient::sidIn(*join, "PA_");
        phone.send(requests[0]);
        const std::string first = next("answer").value("sdp", "");
        phone.send(requests[1]);
        phone.send(requests[3]);
        const std::string feed = next("trackPublished")["track"].value("sid", "");
        phone.send(requests[4]);
        const std::string second = next("answer").value("sdp", "");

        EXPECT_EQ(janus.feeds(),
                  (std::vector<std::pair<std::string, std::string>>{{feed, "camera-3"}}));

        // Janus takes a forwarder of the feed's data stream under the key and room secret;
        // another track has none.
        const auto forward = [&](const std::string& track) {
            std::promise<std::expected<void, std::string>> done;
            f.front->queue().async([&] {
                link->forwardData(phoneSid, track, 40123,
                                  [&](auto result) { done.set_value(result); });
            });
            return done.get_future().get();
        };
        const auto forwarded = forward(feed);
        EXPECT_TRUE(forwarded) << forwarded.error();
        const auto listed = janus.forwarders();
        EXPECT_NE(listed.dump().find("40123"), std::string::npos) << listed.dump();
        EXPECT_FALSE(forward("TR_elsewhere000"));
        EXPECT_NE(first.find("m=application"), std::string::npos) << first;
        EXPECT_EQ(first.find("m=video"), std::string::npos) << first;
        EXPECT_NE(second.find("m=video"), std::string::npos) << second;
        EXPECT_NE(second.find("a=recvonly"), std::string::npos) << second;

        // Leaving takes the feed with it.
        phone.send(sdk.encode("SignalRequest", json{{"leave", {{"reason", "CLIENT_INITIATED"}}}}));
        phone.readToClose();
        EXPECT_TRUE(janus.pumpUntil([&] { return janus.feeds().empty(); }, 3));
    }
    link->stop();
    janus.stop();
}

// Bytes as the SDK's JSON form writes them.
std::string base64Of(const std::string& text) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The phone's publisher data channels reach the room: the media server forwards each message to
// the session's own loopback socket, and the front routes it stamped with the phone's identity,
// whatever the packet claims; bytes that are no data packet are dropped, the session goes on.
TEST(SignalingFrontSDK, ThePublisherDataChannelsReachTheRoomStampedWithThePhonesIdentity) {
    SKIP_WITHOUT_SDK();
    SDKPeer sdk;
    const auto requests = publisherRequests(sdk);
    ASSERT_EQ(requests.size(), 5u);
    const auto packets = sdk.encode(
        "DataPacket",
        std::vector<json>{
            json{{"kind", "RELIABLE"},
                 {"participantIdentity", "mac-receiver"},
                 {"user",
                  {{"topic", "lumetra-control"},
                   {"payload", base64Of("{\"action\":\"next\"}")},
                   {"participantIdentity", "mac-receiver"}}}},
            json{{"kind", "LOSSY"},
                 {"user", {{"topic", "battery"}, {"payload", base64Of("{\"level\":0.5}")}}}}});
    ASSERT_EQ(packets.size(), 2u);
    Front f;
    auto receiver = f.join(f.receiverToken());
    SDKClient phone(f.port());
    phone.upgrade(phoneToken(f, "camera-3"));
    ASSERT_TRUE(phone.read());  // join
    const auto joined = receiver->readType("participant-joined");
    ASSERT_TRUE(joined);
    const std::string phoneSid = (*joined)["participant"]["sid"];
    phone.send(requests[0]);
    ASSERT_TRUE(phone.read());  // the answer; the fake's feed is up at once
    for (int wait = 0; wait < 5000 && f.media->dataPort == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(f.media->dataPort, 0);
    std::string feed;
    {
        std::lock_guard lock(f.media->mutex);
        for (const auto& call : f.media->calls)
            if (call.starts_with("publish "))
                feed = SDKClient::sidIn(call, "TR_");
    }
    ASSERT_EQ(feed.size(), 15u);
    EXPECT_TRUE(f.media->called("forward " + feed));
    // The media server's datagrams come from one socket; the first one's port is taken, and a
    // datagram from any other port of this computer is not the phone's.
    struct Sender {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ~Sender() { ::close(fd); }
        bool send(std::uint16_t port, const std::string& bytes) const {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                            sizeof to) == ssize_t(bytes.size());
        }
    };
    const Sender janusSide;
    const Sender stranger;
    const std::uint16_t port = f.media->dataPort;
    ASSERT_TRUE(janusSide.send(port, "\x0f\x0f"));
    ASSERT_TRUE(stranger.send(port, packets[1]));
    ASSERT_TRUE(janusSide.send(port, packets[0]));
    ASSERT_TRUE(janusSide.send(port, packets[1]));
    const auto control = receiver->readType("data");
    ASSERT_TRUE(control);
    EXPECT_EQ((*control)["topic"], "lumetra-control");
    EXPECT_EQ((*control)["payload"], "{\"action\":\"next\"}");
    EXPECT_EQ((*control)["reliable"], true);
    EXPECT_EQ((*control)["from"]["identity"], "camera-3");
    EXPECT_EQ((*control)["from"]["sid"], phoneSid);
    const auto battery = receiver->readType("data");
    ASSERT_TRUE(battery);
    EXPECT_EQ((*battery)["topic"], "battery");
    EXPECT_EQ((*battery)["reliable"], false);
    EXPECT_EQ((*battery)["from"]["identity"], "camera-3");
}

// End to end on a network of its own: a real data peer as the phone's publisher connection,
// through the front into Janus; once the feed is up, what the phone sends on its reliable channel
// reaches the receiver as the phone's data.
TEST(SignalingFrontSDK, APhonesDataChannelReachesTheReceiverThroughJanus) {
    SKIP_WITHOUT_SDK();
    if (!JanusTestServer::installed())
        GTEST_SKIP() << "janus is not installed";
    if (testing::underThreadSanitizer)
        GTEST_SKIP() << "media timings do not hold under the thread sanitizer";
    ENTER_NETWORK_NAMESPACE();
    SDKPeer sdk;
    const auto packet = sdk.encode(
        "DataPacket",
        json{{"kind", "RELIABLE"},
             {"user",
              {{"topic", "lumetra-control"}, {"payload", base64Of("{\"action\":\"next\"}")}}}});
    JanusTestServer janus;
    const auto failure = janus.start();
    ASSERT_TRUE(failure.empty()) << failure;
    auto link = std::make_shared<JanusMediaLink>();
    std::atomic<bool> up{false};
    link->onReady = [&] { up = true; };
    {
        Front f(link);
        link->connect(janus.access);
        ASSERT_TRUE(janus.pumpUntil([&] { return up.load(); }, 5));
        auto receiver = f.join(f.receiverToken());
        receiver->setReadTimeout(1);
        SDKClient phone(f.port());
        phone.socket.setReadTimeout(1);
        phone.upgrade(phoneToken(f, "camera-3"));
        ASSERT_TRUE(phone.read());  // join

        testing::Inbox<std::pair<unsigned, std::string>> candidates;
        std::atomic<bool> open{false};
        WebRTCDataPeer::Callbacks callbacks;
        callbacks.onCandidate = [&](unsigned mline, const std::string& candidate) {
            candidates.push({mline, candidate});
        };
        callbacks.onOpen = [&](bool reliable) {
            if (reliable)
                open = true;
        };
        auto made = WebRTCDataPeer::make(callbacks);
        ASSERT_TRUE(made) << made.error();
        auto& publisher = **made;
        std::promise<std::expected<std::string, std::string>> offered;
        publisher.offer([&](auto sdp) { offered.set_value(sdp); });
        const auto offer = offered.get_future().get();
        ASSERT_TRUE(offer) << offer.error();
        phone.send(
            sdk.encode("SignalRequest", json{{"offer", {{"type", "offer"}, {"sdp", *offer}}}}));
        const auto midAt = offer->find("a=mid:") + 6;
        const auto mid = offer->substr(midAt, offer->find_first_of("\r\n", midAt) - midAt);

        // Answer and candidates both ways until the reliable channel opens.
        std::size_t sent = 0;
        bool answered = false;
        for (int turn = 0; turn < 30 && !open; ++turn) {
            const auto ours = candidates.items();
            for (; sent < ours.size(); ++sent) {
                if (ours[sent].second.empty())
                    continue;
                const json init = {{"candidate", ours[sent].second},
                                   {"sdpMid", mid},
                                   {"sdpMLineIndex", ours[sent].first}};
                phone.send(sdk.encode(
                    "SignalRequest",
                    json{{"trickle", {{"candidateInit", init.dump()}, {"target", "PUBLISHER"}}}}));
            }
            const auto bytes = phone.read();
            if (!bytes)
                continue;
            const auto message = sdk.decode("SignalResponse", *bytes);
            if (message.contains("answer")) {
                ASSERT_TRUE(publisher.setAnswer(message["answer"].value("sdp", "")));
                answered = true;
            } else if (message.contains("trickle") &&
                       message["trickle"].contains("candidateInit")) {
                const auto init =
                    json::parse(message["trickle"]["candidateInit"].get<std::string>());
                publisher.addRemoteCandidate(init.value("sdpMLineIndex", 0u),
                                             init.value("candidate", ""));
            }
        }
        EXPECT_TRUE(answered);
        ASSERT_TRUE(open) << "the phone's channels open to Janus";

        // Janus forwards from its feed's start; the first messages may come before it.
        std::optional<json> data;
        for (int attempt = 0; attempt < 20 && !data; ++attempt) {
            ASSERT_TRUE(publisher.send(true, packet));
            data = receiver->readType("data");
        }
        ASSERT_TRUE(data) << "the phone's data reached the receiver";
        EXPECT_EQ((*data)["topic"], "lumetra-control");
        EXPECT_EQ((*data)["payload"], "{\"action\":\"next\"}");
        EXPECT_EQ((*data)["from"]["identity"], "camera-3");
        publisher.close();
    }
    link->stop();
    janus.stop();
}

// The front's own subscriber connection carries the room's data to the phone, on the channel
// of the packet's kind, with the sender stamped by the front.
TEST(SignalingFrontSDK, TheSubscriberConnectionCarriesTheRoomsDataToThePhone) {
    SKIP_WITHOUT_SDK();
    SDKPeer sdk;
    Front f(nullptr, true);
    auto receiver = f.join(f.receiverToken());
    SDKClient phone(f.port());
    // The front's peer gathers its candidates on GStreamer's threads, slower under load.
    phone.socket.setReadTimeout(10);
    phone.upgrade(phoneToken(f, "camera-3"));
    ASSERT_TRUE(phone.read());  // join
    ASSERT_TRUE(receiver->readType("participant-joined"));

    // The front offers at once; its candidates follow as trickles for the subscriber.
    testing::WebRTCTestDataAnswerer answerer;
    std::string offer;
    std::vector<json> trickles;
    // No trickle marks their end: once the offer and a first candidate are in, the rest are
    // taken until the front goes quiet (any one host candidate connects).
    while (true) {
        if (!offer.empty() && !trickles.empty())
            phone.socket.setReadTimeout(3);
        const auto bytes = phone.read();
        if (!bytes && !offer.empty() && !trickles.empty())
            break;
        ASSERT_TRUE(bytes);
        const auto message = sdk.decode("SignalResponse", *bytes);
        if (message.contains("offer"))
            offer = message["offer"].value("sdp", "");
        else if (message.contains("trickle"))
            trickles.push_back(message["trickle"]);
    }
    EXPECT_NE(offer.find("m=application"), std::string::npos) << offer;
    EXPECT_EQ(offer.find("m=video"), std::string::npos);
    const auto answer = answerer.gatheredAnswer(offer);
    ASSERT_FALSE(answer.empty());
    phone.send(
        sdk.encode("SignalRequest", json{{"answer", {{"type", "answer"}, {"sdp", answer}}}}));
    for (const auto& trickle : trickles) {
        EXPECT_EQ(trickle["target"], "SUBSCRIBER") << trickle.dump();
        ASSERT_TRUE(trickle.contains("candidateInit")) << trickle.dump();
        const auto init = json::parse(trickle["candidateInit"].get<std::string>());
        answerer.addCandidate(init["sdpMLineIndex"], init["candidate"]);
    }
    auto labels = answerer.awaitChannels(2);
    std::ranges::sort(labels);
    ASSERT_EQ(labels, (std::vector<std::string>{"_lossy", "_reliable"}));

    // The stage state goes unreliable, a reliable packet on the reliable channel; a packet for
    // someone else does not reach the phone.
    const auto sendData = [&](const std::string& payload, bool reliable,
                              const std::string& destination) {
        receiver->sendJSON({{"type", "data"},
                            {"topic", "lumetra-state"},
                            {"payload", payload},
                            {"reliable", reliable},
                            {"destinations", json::array({destination})}});
    };
    // The channels open a moment after the answerer sees them: the first state may be dropped,
    // as the next state repairs it.
    std::optional<std::string> lossy;
    for (int attempt = 0; attempt < 20 && !lossy; ++attempt) {
        sendData("{\"program\":\"camera-3\"}", false, "camera-3");
        lossy = answerer.await("_lossy", 0.25);
    }
    sendData("{\"elsewhere\":1}", true, "camera-9");
    sendData("{\"ack\":1}", true, "camera-3");
    const auto reliable = answerer.await("_reliable");
    ASSERT_TRUE(lossy);
    ASSERT_TRUE(reliable);
    const auto packets = sdk.decode("DataPacket", std::vector<std::string>{*lossy, *reliable});
    EXPECT_EQ(packets[0]["kind"], "LOSSY");
    EXPECT_EQ(packets[0]["participantIdentity"], "mac-receiver");
    EXPECT_EQ(packets[0]["user"]["topic"], "lumetra-state");
    EXPECT_EQ(packets[0]["user"]["payload"], base64Of("{\"program\":\"camera-3\"}"));
    EXPECT_EQ(packets[1].value("kind", "RELIABLE"), "RELIABLE");
    EXPECT_EQ(packets[1]["user"]["payload"], base64Of("{\"ack\":1}"));
    EXPECT_FALSE(answerer.await("_reliable", 0.3));
}

TEST(SignalingFrontSDK, TokensAreCheckedAsForJSONSessions) {
    Front f;
    struct Case {
        const char* name;
        std::string token;
    };
    const std::vector<Case> cases = {
        {"another room", f.token("camera-3", RoomAccessToken::phoneGrants("other-room"))},
        {"expired", f.token("camera-3", RoomAccessToken::phoneGrants("lumetra-room"), -60)},
        {"none", ""},
    };
    for (const auto& c : cases) {
        SDKClient phone(f.port());
        const auto head = phone.upgrade(c.token);
        EXPECT_TRUE(head.starts_with("HTTP/1.1 401")) << c.name << ": " << head;
    }
    // Without the SDK's query items and without our subprotocol, the upgrade is no session.
    FrontTestClient bare(f.port());
    EXPECT_TRUE(bare.upgrade("/rtc?access_token=" + phoneToken(f, "camera-3"), std::nullopt)
                    .starts_with("HTTP/1.1 400"));
    EXPECT_EQ(f.front->sessionCount(), 0u);
}

TEST(SignalingFrontSDK, EveryEndFromTheFrontIsALeaveWithItsReason) {
    SKIP_WITHOUT_SDK();
    Front f;
    auto receiver = f.join(f.receiverToken());
    std::vector<std::string> leaves;
    const auto lastLeave = [&](SDKClient& phone) {
        phone.readToClose();
        EXPECT_FALSE(phone.received.empty());
        leaves.push_back(phone.received.empty() ? "" : phone.received.back());
    };

    // Removal through the room service.
    SDKClient removed(f.port());
    removed.upgrade(phoneToken(f, "camera-1"));
    ASSERT_TRUE(removed.read());
    FrontTestClient admin(f.port());
    admin.post("/twirp/livekit.RoomService/RemoveParticipant",
               R"({"room":"lumetra-room","identity":"camera-1"})",
               RoomAccessToken::adminToken(kCredentials, "lumetra-room", f.wallNow));
    lastLeave(removed);

    // A second join of the same identity.
    auto first = joinPhone(f, "camera-2");
    auto second = joinPhone(f, "camera-2");
    lastLeave(*first);

    // A resume is refused: the SDK rejoins from scratch.
    SDKClient resuming(f.port());
    EXPECT_TRUE(resuming.upgrade(phoneToken(f, "camera-2"), "&reconnect=1&sid=PA_whatever00000")
                    .starts_with("HTTP/1.1 101"));
    lastLeave(resuming);
    EXPECT_EQ(f.front->sessionCount(), 2u);

    // The media server lost, then the front's shutdown.
    f.media->onLost();
    lastLeave(*second);
    SDKClient late(f.port());
    late.upgrade(phoneToken(f, "camera-4"));
    ASSERT_TRUE(late.read());
    f.front->shutdown();
    lastLeave(late);

    SDKPeer sdk;
    const auto messages = sdk.decode("SignalResponse", leaves);
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0]["leave"], (json{{"reason", "PARTICIPANT_REMOVED"}}));
    EXPECT_EQ(messages[1]["leave"], (json{{"reason", "DUPLICATE_IDENTITY"}}));
    EXPECT_EQ(messages[2]["leave"], (json{{"canReconnect", true}, {"action", "RECONNECT"}}));
    EXPECT_EQ(messages[3]["leave"],
              (json{{"canReconnect", true}, {"reason", "MEDIA_FAILURE"}, {"action", "RECONNECT"}}));
    EXPECT_EQ(messages[4]["leave"], (json{{"reason", "SERVER_SHUTDOWN"}}));
}

// The SDK takes every participant of its own identity for itself: a phone that joins again
// must hear nothing of the session it replaces, neither in its join nor in the updates after,
// or it takes that session's SID for its own.
TEST(SignalingFrontSDK, ASecondJoinOfThePhoneHearsNothingOfTheSessionItReplaces) {
    SKIP_WITHOUT_SDK();
    Front f;
    auto receiver = f.join(f.receiverToken());
    auto first = joinPhone(f, "camera-2");
    auto second = joinPhone(f, "camera-2");
    first->readToClose();
    // A later join reaches the second phone after whatever the replacement sent it.
    auto other = joinPhone(f, "camera-3");
    while (second->read() && SDKClient::sidIn(second->received.back(), "camera-3").empty()) {
    }

    SDKPeer sdk;
    const auto firstJoin = sdk.decode("SignalResponse", first->received.front());
    const auto firstSID = firstJoin["join"]["participant"].value("sid", "");
    ASSERT_TRUE(firstSID.starts_with("PA_")) << firstJoin;
    // A JSON session hears the replacement as before: the new join, then the old one's leave.
    const auto firstJoined = receiver->readType("participant-joined");
    const auto secondJoined = receiver->readType("participant-joined");
    const auto left = receiver->readType("participant-left");
    ASSERT_TRUE(firstJoined && secondJoined && left);
    EXPECT_EQ((*firstJoined)["participant"]["sid"], firstSID);
    EXPECT_NE((*secondJoined)["participant"]["sid"], firstSID);
    EXPECT_EQ((*left)["participant"]["sid"], firstSID);
    EXPECT_EQ((*left)["reason"], "duplicate-identity");
    const auto messages = sdk.decode("SignalResponse", second->received);
    ASSERT_FALSE(messages.empty());
    const auto& join = messages.front()["join"];
    EXPECT_EQ(join["participant"]["identity"], "camera-2") << join;
    EXPECT_NE(join["participant"].value("sid", ""), firstSID) << join;
    std::vector<std::string> heard;
    for (const auto& participant : join.value("otherParticipants", json::array()))
        heard.push_back(participant.value("identity", "") + " " + participant.value("sid", ""));
    for (const auto& message : messages) {
        for (const auto& participant :
             message.value("update", json::object()).value("participants", json::array()))
            heard.push_back(participant.value("identity", "") + " " + participant.value("sid", ""));
    }
    EXPECT_EQ(std::ranges::count(heard, "camera-2 " + firstSID), 0) << json(heard);
    EXPECT_NE(std::ranges::find_if(heard, [](const auto& p) { return p.starts_with("camera-3 "); }),
              heard.end())
        << json(heard);
}

TEST(SignalingFrontSDK, GarbageEndsThatSessionWithALeaveAndNoOther) {
    SKIP_WITHOUT_SDK();
    SDKPeer sdk;
    const auto offer =
        sdk.encode("SignalRequest", json{{"offer", {{"sdp", std::string(2000, 'v')}}}});
    Front f;
    auto receiver = f.join(f.receiverToken());
    SDKClient bystander(f.port());
    bystander.upgrade(phoneToken(f, "camera-1"));
    ASSERT_TRUE(bystander.read());
    ASSERT_TRUE(receiver->readType("participant-joined"));

    struct Case {
        const char* name;
        std::uint8_t opcode;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"garbage", 0x2, std::string("\x0f\xff\x00\x13", 4)},
        {"truncated", 0x2, offer.substr(0, offer.size() - 100)},
        {"oversized", 0x2, std::string(65 * 1024, '\x12')},
        {"a text frame", 0x1, "{\"type\":\"ping\"}"},
    };
    std::vector<std::string> leaves;
    for (const auto& c : cases) {
        SDKClient phone(f.port());
        phone.upgrade(phoneToken(f, "camera-2"));
        ASSERT_TRUE(phone.read()) << c.name;
        ASSERT_TRUE(receiver->readType("participant-joined")) << c.name;
        phone.socket.sendFrame(c.opcode, c.bytes);
        phone.readToClose();
        EXPECT_NE(phone.closeCode, 1000) << c.name;
        ASSERT_EQ(phone.received.size(), 2u) << c.name;
        leaves.push_back(phone.received.back());
        const auto left = receiver->readType("participant-left");
        ASSERT_TRUE(left) << c.name;
        EXPECT_EQ((*left)["participant"]["identity"], "camera-2") << c.name;
        EXPECT_EQ(f.front->sessionCount(), 2u) << c.name;
    }
    // The bystander heard each join and departure and nothing else, and is still in.
    for (std::size_t i = 0; i < 2 * cases.size(); ++i)
        ASSERT_TRUE(bystander.read());
    const auto updates = sdk.decode("SignalResponse", leaves);
    for (const auto& update : updates)
        EXPECT_EQ(update["leave"]["reason"], "STATE_MISMATCH") << update.dump();
    const auto heard = sdk.decode(
        "SignalResponse",
        std::vector<std::string>(bystander.received.begin() + 1, bystander.received.end()));
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const auto& p = heard[i]["update"]["participants"][0];
        EXPECT_EQ(p["identity"], "camera-2");
        EXPECT_EQ(p.value("state", "JOINING"), i % 2 == 0 ? "ACTIVE" : "DISCONNECTED");
    }
    EXPECT_EQ(f.front->sessionCount(), 2u);
}

}  // namespace
}  // namespace lumetra::testing
