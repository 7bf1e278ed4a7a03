/*
 * Runs the publisher against fake connections and a clock that moves only when a test moves it, so
 * that timeouts, replies and send completions happen at chosen moments. Calls and server bytes go
 * in; settle() lets the publisher's queued work run, and then states, log lines, stats and the
 * messages parsed back from the sends are compared. A connection is led through its stages in
 * order: ready, handshake, the reply to connect, the reply to createStream, the publish status;
 * goLive() goes the whole way. The acknowledgement window is also tested alone.
 */
#include "Output/Stream/FLVTag.h"
#include "Output/Stream/RTMPPublisher.h"

#include "PublisherTestSupport.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lumetra {
namespace {

using testing::Bytes;
using testing::hex;
using testing::PublisherHarness;
using State = StreamPublisherState;

AMF0Value str(const std::string& text) {
    return AMF0Value::string(text);
}

AMF0Value num(double value) {
    return AMF0Value::number(value);
}

// Builds the object that onStatus and _error replies carry as their fourth value: the publisher
// judges by level and code, and puts the description in parentheses in the log.
AMF0Value info(const std::string& level, const std::string& code,
               const std::string& description = "text") {
    return AMF0Value::makeObject(
        {{"level", str(level)}, {"code", str(code)}, {"description", str(description)}});
}

// The names of the AMF0 commands among messages, in order.
std::vector<std::string> commandNames(const std::vector<RTMPMessage>& messages) {
    std::vector<std::string> names;
    for (const auto& message : messages) {
        if (message.type == RTMPMessage::commandType) {
            names.push_back(*AMF0::decode(message.payload)->at(0).asString());
        }
    }
    return names;
}

std::vector<RTMPMessage> ofType(const std::vector<RTMPMessage>& messages, std::uint8_t type) {
    std::vector<RTMPMessage> out;
    for (const auto& message : messages) {
        if (message.type == type) {
            out.push_back(message);
        }
    }
    return out;
}

TEST(RTMPPublisherTests, StartsOnceAndStopsOnlyWhatRuns) {
    PublisherHarness h;
    // A stop with nothing running must leave no trace: neither an off state nor a log line.
    h.publisher->stop();
    h.settle();
    EXPECT_TRUE(h.states().empty());
    EXPECT_TRUE(h.logLines().empty());
    h.publisher->start();
    h.publisher->start();
    h.settle();
    EXPECT_EQ(h.states(), std::vector<State>{State::connecting()});
    ASSERT_EQ(h.connectionCount(), 1u);
    EXPECT_TRUE(h.connection().started());
    EXPECT_EQ(h.connection().endpoint.host, "ingest.example");
    EXPECT_EQ(h.connection().endpoint.port, 1935);
    EXPECT_FALSE(h.connection().parameters.useTLS);
    // Half a second of stream: 4,500,000 video and 128,000 audio bits/s are 578,500 bytes/s, and
    // half of that is 289,250 bytes.
    EXPECT_EQ(h.connection().parameters.sendBufferBytes, (4'628'000u / 8) / 2);
    // The URL in the log and in the description ends at the application name; the key is left out.
    EXPECT_EQ(h.logLines(), (std::vector<std::string>{"start rtmp://ingest.example:1935/live",
                                                      "dialing rtmp://ingest.example:1935/live"}));
    EXPECT_EQ(h.publisher->description(),
              "RTMPPublisher(rtmp://ingest.example:1935/live, connecting)");
}

TEST(RTMPPublisherTests, ConnectTimeoutAndTheBackOffSteps) {
    PublisherHarness h;
    h.publisher->start();
    h.settle();
    h.advance(9.9);
    EXPECT_EQ(h.connectionCount(), 1u);
    h.advance(0.1);
    EXPECT_TRUE(h.logged("lost: connect timeout"));
    EXPECT_TRUE(h.connection().cancelled());
    EXPECT_EQ(h.states().back(), State::reconnecting(1));
    // Each later attempt fails at once; the waits grow to 30 s and stay there.
    for (double wait : {1.0, 2.0, 4.0, 8.0, 16.0, 30.0, 30.0}) {
        // The waits double from 1 s; after 16 the next would be 32, which the limit cuts to 30.
        const std::size_t before = h.connectionCount();
        // The clock stops 1 ms short of the wait, then crosses it: the dial may come neither early
        // nor late.
        h.advance(wait - 0.001);
        EXPECT_EQ(h.connectionCount(), before) << "wait " << wait;
        h.advance(0.001);
        ASSERT_EQ(h.connectionCount(), before + 1) << "wait " << wait;
        h.connection().reportState(ClientConnection::State::failed, "Connection refused");
        h.settle();
    }
    EXPECT_TRUE(h.logged("lost: connection failed: Connection refused"));
    // One connect timeout and seven refused dials make eight losses in a row.
    EXPECT_EQ(h.states().back(), State::reconnecting(8));
    // Counted when a connection is lost, not when the next is dialled: seven redials have happened
    // here and the eighth is still waiting.
    EXPECT_EQ(h.publisher->stats().reconnects, 8);
}

TEST(RTMPPublisherTests, JitterSpreadsTheFirstWaitByTwentyPercent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The wait is 1 s times (1 + 0.2 x jitter), with the jitter held to -1 to 1: 5 counts as 1 and
    // gives 1.2 s. NaN ends at the upper bound too.
    for (auto [jitter, wait] : {std::pair{-1.0, 0.8}, std::pair{0.0, 1.0}, std::pair{1.0, 1.2},
                                std::pair{5.0, 1.2}, std::pair{-5.0, 0.8}, std::pair{nan, 1.2}}) {
        PublisherHarness h;
        h.jitter = jitter;
        h.publisher->start();
        h.settle();
        h.connection().reportState(ClientConnection::State::failed, "no route");
        h.settle();
        h.advance(wait - 0.0001);
        EXPECT_EQ(h.connectionCount(), 1u) << "jitter " << jitter;
        h.advance(0.0002);
        EXPECT_EQ(h.connectionCount(), 2u) << "jitter " << jitter;
    }
}

TEST(RTMPPublisherTests, TenSecondsLiveResetTheBackOff) {
    PublisherHarness h;
    h.publisher->start();
    h.settle();
    // Two failures: the next wait would be 4 s.
    for (double wait : {1.0, 2.0}) {
        h.connection().reportState(ClientConnection::State::failed, "refused");
        h.settle();
        h.advance(wait);
    }
    // This is the third connection. Going live alone does not clear the two failures; only staying
    // live for 10 s does.
    h.goLive();
    EXPECT_EQ(h.states().back().kind(), State::Kind::live);
    // Dropped 5 s after going live: the back-off goes on (4 s).
    h.advance(5);
    // An empty delivery with the end flag set is the server closing the connection.
    h.connection().deliver({}, true);
    h.settle();
    EXPECT_TRUE(h.logged("lost: closed by server"));
    h.advance(3.99);
    EXPECT_EQ(h.connectionCount(), 3u);
    h.advance(0.01);
    ASSERT_EQ(h.connectionCount(), 4u);
    // Live for 12 s, then dropped: the stable timer brought it back to 1 s.
    h.goLive();
    const auto since = h.states().back().since();
    h.advance(12);
    h.connection().deliver({}, false, std::string("Connection reset by peer"));
    h.settle();
    EXPECT_TRUE(h.logged("lost: read error: Connection reset by peer"));
    EXPECT_EQ(h.states().back(), State::reconnecting(1));
    h.advance(1);
    ASSERT_EQ(h.connectionCount(), 5u);
    h.goLive();
    EXPECT_NE(h.states().back().since(), since) << "a new live state with its own date";
    // Two refusals, one close and one read error. The count runs on; only the attempt number in
    // the state starts again.
    EXPECT_EQ(h.publisher->stats().reconnects, 4);
}

TEST(RTMPPublisherTests, NothingFromAReplacedConnectionActs) {
    PublisherHarness h;
    h.publisher->start();
    h.settle();
    h.ready();
    // connection() gives the newest one, so the first is held here to speak after it was replaced.
    auto old = h.connectionAt(0);
    EXPECT_TRUE(old->receiving());
    h.advance(10);  // handshake timeout: a new dial after the back-off
    EXPECT_TRUE(h.logged("lost: handshake timeout"));
    h.advance(1);
    ASSERT_EQ(h.connectionCount(), 2u);
    const auto stats = h.publisher->stats();
    const auto lines = h.logLines().size();
    // The old connection's late events: a state, bytes, the end, send completions.
    old->reportState(ClientConnection::State::failed, "late");
    // 3073 bytes is a whole server handshake, 1 + 1536 + 1536, with version 3 in front: acted
    // upon, it would move the handshake on.
    old->deliver(Bytes(3073, 3));
    old->completeSends(std::string("late write error"));
    h.settle();
    EXPECT_EQ(h.publisher->stats(), stats);
    EXPECT_EQ(h.logLines().size(), lines);
    EXPECT_EQ(h.states().back(), State::reconnecting(1));
    // A cancel that comes too late does not fire its timer.
    h.clock.ignoreCancels = true;
    // Reaching ready cancels the connect timer and starts the handshake timer; with cancels
    // ignored, the cancelled one fires as well.
    h.ready();
    h.advance(10);  // the connect timer's work runs, but its id is gone
    EXPECT_FALSE(h.logged("lost: connect timeout"));
    EXPECT_TRUE(h.logged("lost: handshake timeout"));
}

TEST(RTMPPublisherTests, TheExchangeOfASuccessfulPublish) {
    PublisherHarness h;
    h.publisher->start();
    h.settle();
    h.ready();
    ASSERT_EQ(h.connection().sends().size(), 1u);
    // C0 is one version byte and C1 1536 bytes; both leave in a single send.
    EXPECT_EQ(h.connection().sends()[0].size(), 1537u) << "C0 and C1";
    // The server's first chunks arrive with S2: Set Chunk Size and connect go first, then the
    // connect reply in the leftover moves on.
    RTMPChunkWriter server;
    auto result =
        server.write(PublisherHarness::command({str("_result"), num(1), AMF0Value::null(),
                                                info("status", "NetConnection.Connect.Success")}));
    // The bytes passed here follow S2 in the same delivery, so the publisher has to keep them
    // until its own connect is out.
    h.handshake(*result);
    auto sent = h.connection().messages();
    ASSERT_GE(sent.size(), 6u);
    EXPECT_EQ(sent[0], RTMPMessage::control(RTMPMessage::setChunkSizeType, 4096));
    // The four commands take the transaction numbers 1 to 4, which is why the reply to connect
    // names 1 and the one to createStream names 4.
    EXPECT_EQ(commandNames(sent),
              (std::vector<std::string>{"connect", "releaseStream", "FCPublish", "createStream"}));
    EXPECT_EQ(sent[2], RTMPMessage::control(RTMPMessage::windowAcknowledgementSizeType, 2'500'000));
    const auto connect = AMF0::decode(sent[1].payload);
    EXPECT_EQ(*(*connect)[2]["tcUrl"]->asString(), "rtmp://ingest.example:1935/live");
    // A second connect reply is ignored.
    h.serverSends(
        PublisherHarness::command({str("_result"), num(1), AMF0Value::null(), AMF0Value::null()}));
    // The connect stage is over by now; acting on the reply again would send releaseStream and the
    // rest a second time.
    EXPECT_EQ(h.connection().messages().size(), sent.size());
    // createStream's reply with id 7: publish, metadata and media all on stream 7.
    h.serverSends(PublisherHarness::command({str("_result"), num(4), AMF0Value::null(), num(7)}));
    sent = h.connection().messages();
    EXPECT_EQ(sent.back(), RTMPMessage::publish(PublisherHarness::key, 7, "live"));
    h.serverSends(PublisherHarness::command(
        {str("onStatus"), num(0), AMF0Value::null(), info("status", "NetStream.Publish.Start")}));
    EXPECT_EQ(h.states().back().kind(), State::Kind::live);
    // Video may only start with a key frame, so going live asks the encoder for one at once.
    EXPECT_EQ(h.keyframeRequests(), 1);
    EXPECT_TRUE(h.logged("live"));
    sent = h.connection().messages();
    const auto metadata = ofType(sent, RTMPMessage::dataType);
    ASSERT_EQ(metadata.size(), 1u);
    EXPECT_EQ(metadata[0].messageStreamID, 7u);
    const auto values = AMF0::decode(metadata[0].payload);
    const AMF0Value& table = values->at(2);
    EXPECT_EQ(*table["width"]->asNumber(), 1920);
    EXPECT_EQ(*table["height"]->asNumber(), 1080);
    EXPECT_EQ(*table["framerate"]->asNumber(), 30);
    EXPECT_EQ(*table["videodatarate"]->asNumber(), 4500);
    EXPECT_EQ(*table["audiodatarate"]->asNumber(), 128);
    EXPECT_EQ(*table["encoder"]->asString(), "Lumetra/" + RTMPPublisher::appVersion());
    EXPECT_EQ(table.properties()->size(), 11u);
    // Then the two sequence headers at time 0, video first.
    const auto headers = std::vector<RTMPMessage>(sent.end() - 2, sent.end());
    // The fields are message type, chunk stream, message stream, timestamp and payload: video is
    // type 9 on chunk stream 6, audio type 8 on chunk stream 4, both on the message stream 7 that
    // the server assigned.
    EXPECT_EQ(headers[0], (RTMPMessage{9, 6, 7, 0, FLVTag::avcSequenceHeader(hex("01 64 00 1F"))}));
    EXPECT_EQ(headers[1], (RTMPMessage{8, 4, 7, 0, FLVTag::aacSequenceHeader(hex("11 90"))}));
    // Stop: FCUnpublish and deleteStream naming 7 leave in one send, and the connection goes
    // when that send is processed.
    const auto sends = h.connection().sends().size();
    h.publisher->stop();
    h.settle();
    ASSERT_EQ(h.connection().sends().size(), sends + 1);
    // A fresh reader knows no earlier chunk and assumes 128-byte chunks, so this works only while
    // the stop's first message has a full header and both messages are short.
    RTMPChunkReader reader;
    auto last = reader.feed(h.connection().sends().back());
    ASSERT_TRUE(last);
    ASSERT_EQ(last->size(), 2u);
    EXPECT_EQ(commandNames(*last), (std::vector<std::string>{"FCUnpublish", "deleteStream"}));
    EXPECT_EQ(*AMF0::decode((*last)[1].payload)->at(3).asNumber(), 7);
    // Cancelling now could throw away the last send, so the connection stays until its completion
    // arrives.
    EXPECT_FALSE(h.connection().cancelled());
    h.connection().completeSends();
    EXPECT_TRUE(h.connection().cancelled());
    EXPECT_EQ(h.states().back(), State::off());
    EXPECT_TRUE(h.logged("stop"));
}

TEST(RTMPPublisherTests, StopCancelsWithinTwoSecondsWhenTheLastSendHangs) {
    PublisherHarness h;
    h.publisher->start();
    h.settle();
    // nullopt makes the reply to createStream carry no id; the publisher then falls back to 1.
    h.goLive(std::nullopt);
    EXPECT_EQ(h.connection().messages().back().messageStreamID, 1u) << "no id: stream 1";
    h.publisher->stop();
    h.settle();
    // The completion is withheld, so only the 2 s timer can close the connection.
    h.advance(1.9);
    EXPECT_FALSE(h.connection().cancelled());
    h.advance(0.1);
    EXPECT_TRUE(h.connection().cancelled());
}

TEST(RTMPPublisherTests, RepliesThatEndTheStreamReconnectOrAreOnlyLogged) {
    struct Case {
        const char* name;
        int liveAt;  // 0: reply to connect; 1: while waiting for createStream; 2: live
        std::vector<AMF0Value> reply;
        State state;
        std::string line;
    };
    // Three outcomes: a refusal is final (failed), a stream ended by the server is retried
    // (reconnecting), and a reply that does not matter at that stage is only logged. BadName is a
    // refusal even at status level. A missing or empty code reads rtmp.error, and a description
    // follows in parentheses.
    const Case cases[] = {
        {"connect refused without code",
         0,
         {str("_error"), num(1), AMF0Value::null(), AMF0Value::null()},
         State::failed("rtmp.error"),
         "failed: rtmp.error"},
        {"createStream refused",
         1,
         {str("_error"), num(4), AMF0Value::null(),
          AMF0Value::makeObject(
              {{"code", str("NetConnection.Refused")}, {"description", str("no")}})},
         State::failed("NetConnection.Refused"),
         "failed: NetConnection.Refused (no)"},
        {"bad name at status level",
         2,
         {str("onStatus"), num(0), AMF0Value::null(),
          info("status", "NetStream.Publish.BadName", "Already publishing")},
         State::failed("NetStream.Publish.BadName"),
         "failed: NetStream.Publish.BadName (Already publishing)"},
        {"error level without code",
         2,
         {str("onStatus"), num(0), AMF0Value::null(), info("error", "", "x")},
         State::failed("rtmp.error"),
         "failed: rtmp.error (x)"},
        {"unpublished while live",
         2,
         {str("onStatus"), num(0), AMF0Value::null(),
          info("status", "NetStream.Unpublish.Success")},
         State::reconnecting(1),
         "lost: server status NetStream.Unpublish.Success"},
        {"closed",
         2,
         {str("onStatus"), num(0), AMF0Value::null(),
          info("status", "NetConnection.Connect.Closed")},
         State::reconnecting(1),
         "lost: server status NetConnection.Connect.Closed"},
        {"releaseStream refused",
         1,
         {str("_error"), num(2), AMF0Value::null(), AMF0Value::makeObject({{"code", str("X.Y")}})},
         State::connecting(),
         "ignored _error for transaction 2: X.Y"},
        {"publish start too early",
         1,
         {str("onStatus"), num(0), AMF0Value::null(), info("status", "NetStream.Publish.Start")},
         State::connecting(),
         "status NetStream.Publish.Start"},
    };
    for (const auto& c : cases) {
        PublisherHarness h;
        h.publisher->start();
        h.settle();
        h.ready();
        h.handshake();
        // The steps add up: stage 2 goes through stage 1 first. In stage 0 the connect is still
        // unanswered.
        if (c.liveAt >= 1) {
            h.serverSends(PublisherHarness::command(
                {str("_result"), num(1), AMF0Value::null(), AMF0Value::null()}));
        }
        if (c.liveAt >= 2) {
            h.serverSends(
                PublisherHarness::command({str("_result"), num(4), AMF0Value::null(), num(1)}));
            h.serverSends(PublisherHarness::command({str("onStatus"), num(0), AMF0Value::null(),
                                                     info("status", "NetStream.Publish.Start")}));
        }
        h.serverSends(PublisherHarness::command(c.reply));
        EXPECT_EQ(h.states().back(), c.state) << c.name << ": " << h.states().back().description();
        EXPECT_TRUE(h.logged(c.line)) << c.name;
        if (c.state.kind() == State::Kind::failed) {
            EXPECT_TRUE(h.connection().cancelled()) << c.name;
            // Twice the longest back-off of 30 s: a retry would have shown by now.
            h.advance(60);
            EXPECT_EQ(h.connectionCount(), 1u) << c.name << ": a refusal is final";
            h.publisher->stop();
            h.settle();
            EXPECT_EQ(h.states().back(), State::off()) << c.name;
        }
    }
}

TEST(RTMPPublisherTests, AFailureStopsTheRestOfItsRun) {
    PublisherHarness h;
    h.publisher->start();
    h.settle();
    h.ready();
    h.handshake();
    // The connect reply and a refusal in one run: nothing after the refusal is looked at and no
    // acknowledgement goes out, even with a window of one byte.
    RTMPChunkWriter server;
    // One buffer and one writer, so that the four messages arrive in a single delivery and their
    // chunk headers follow on from each other.
    Bytes run;
    for (const RTMPMessage& message :
         {RTMPMessage::control(RTMPMessage::windowAcknowledgementSizeType, 0),
          PublisherHarness::command({str("_result"), num(1), AMF0Value::null(), AMF0Value::null()}),
          PublisherHarness::command({str("onStatus"), num(0), AMF0Value::null(),
                                     info("error", "NetStream.Publish.Denied")}),
          PublisherHarness::command({str("_result"), num(4), AMF0Value::null(), num(1)})}) {
        auto bytes = server.write(message);
        run.insert(run.end(), bytes->begin(), bytes->end());
    }
    // The chunk writer of the harness starts with the same state as this one.
    h.connection().deliver(run);
    h.settle();
    EXPECT_EQ(h.states().back(), State::failed("NetStream.Publish.Denied"));
    const auto sent = h.connection().messages();
    EXPECT_EQ(commandNames(sent).back(), "createStream");
    EXPECT_TRUE(ofType(sent, RTMPMessage::acknowledgementType).empty());
    // connect, releaseStream, FCPublish and createStream went out before the refusal; a publish in
    // answer to the last message would be the fifth.
    EXPECT_EQ(commandNames(sent).size(), 4u) << "no publish after the refusal";
}

std::vector<std::uint32_t> acknowledged(const testing::FakeConnection& connection) {
    std::vector<std::uint32_t> values;
    for (const auto& ack : ofType(connection.messages(), RTMPMessage::acknowledgementType)) {
        // The payload is one big-endian 32-bit number: 00 26 25 A0 gives 2,500,000. The casts come
        // before the shifts because a byte would be widened to a signed int, and 24 places can
        // reach its sign bit.
        values.push_back(std::uint32_t(ack.payload[0]) << 24 | std::uint32_t(ack.payload[1]) << 16 |
                         std::uint32_t(ack.payload[2]) << 8 | ack.payload[3]);
    }
    return values;
}

TEST(RTMPPublisherTests, PingsAreAnsweredAndBytesAcknowledged) {
    PublisherHarness h;
    h.publisher->start();
    h.settle();
    h.goLive();
    h.serverSends({RTMPMessage::userControlType, 2, 0, 0, hex("00 06 01 02 03 04")});
    // This ping lacks two of its four data bytes: it gets no answer, and the connection stays up.
    // The count of one pong below shows it.
    h.serverSends({RTMPMessage::userControlType, 2, 0, 0, hex("00 06 01 02")});
    const auto pongs = ofType(h.connection().messages(), RTMPMessage::userControlType);
    ASSERT_EQ(pongs.size(), 1u);
    EXPECT_EQ(pongs[0].payload, hex("00 07 01 02 03 04"));

    // The default window: the first acknowledgement follows the run that passes 2,500,000
    // received bytes and carries the total; one per run, however many windows it spans.
    EXPECT_TRUE(acknowledged(h.connection()).empty());
    RTMPChunkWriter bulk;
    auto video = [&](std::size_t size) {
        return *bulk.write({RTMPMessage::videoType, 8, 1, 0, Bytes(size, 0)});
    };
    h.deliver(video(1'200'000));
    h.deliver(video(1'200'000));
    EXPECT_TRUE(acknowledged(h.connection()).empty());
    h.deliver(video(6'000'000));
    EXPECT_EQ(acknowledged(h.connection()),
              std::vector<std::uint32_t>{std::uint32_t(h.receivedAfterHandshake())});
    // A window of 0 from the server becomes 1: every run is acknowledged.
    h.serverSends(RTMPMessage::control(RTMPMessage::windowAcknowledgementSizeType, 0));
    h.deliver(video(10));
    h.deliver(video(10));
    // One from before, one for the run that set the window, and one for each of the two videos.
    EXPECT_EQ(acknowledged(h.connection()).size(), 4u);
    EXPECT_EQ(acknowledged(h.connection()).back(), std::uint32_t(h.receivedAfterHandshake()));
}

// Pings whose answers the server never reads: at the queue bound the connection is given up,
// before the connect is answered and while live alike, and what was queued is let go.
TEST(RTMPPublisherTests, UnreadPingAnswersEndTheConnectionAtTheQueueBound) {
    // Each ping calls for one answer and so for one queued send, which makes count the number of
    // sends added.
    auto pings = [](std::size_t count) {
        RTMPChunkWriter writer;
        Bytes bytes;
        for (std::size_t i = 0; i < count; ++i) {
            auto chunk =
                *writer.write({RTMPMessage::userControlType, 2, 0, 0, hex("00 06 00 00 00 01")});
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
        return bytes;
    };
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "awaiting connect");
        PublisherHarness h;
        h.publisher->start();
        h.settle();
        if (live) {
            h.goLive();
        } else {
            h.ready();
            h.handshake();
        }
        // Answers that are written keep the connection, however many there are.
        for (int round = 0; round < 3; ++round) {
            // Three halves of the bound are more than the bound in total: 6144 answers against
            // 4096. It is the number waiting at one time that counts.
            h.deliver(pings(RTMPPublisher::maximumQueuedSends / 2));
            h.connection().completeSends();
            h.settle();
        }
        EXPECT_FALSE(h.connection().cancelled());
        EXPECT_EQ(h.publisher->stats().queuedBytes, 0);

        // All in one delivery, so that no send can complete in between.
        ASSERT_TRUE(h.connection().deliver(pings(RTMPPublisher::maximumQueuedSends + 10)));
        h.settle();
        EXPECT_TRUE(h.connection().cancelled());
        EXPECT_LE(h.connection().pendingSends(), std::size_t(RTMPPublisher::maximumQueuedSends));
        EXPECT_TRUE(h.logged("lost: protocol error: more than 4096 sends queued"));
        EXPECT_EQ(h.states().back(), State::reconnecting(1));
        EXPECT_EQ(h.publisher->stats().queuedBytes, 0);
    }
}

// A reply that finds the queue full ends the connection there: no stage it would have begun
// times out later.
TEST(RTMPPublisherTests, AReplyAtTheQueueBoundBeginsNoStage) {
    PublisherHarness h;
    h.publisher->start();
    h.settle();
    h.ready();
    h.handshake();
    RTMPChunkWriter writer;
    Bytes pings;
    // Counts what is queued already and fills up to one below the bound: 4095 sends, which is
    // still allowed.
    for (auto i = h.connection().pendingSends(); i + 1 < RTMPPublisher::maximumQueuedSends; ++i) {
        auto chunk =
            *writer.write({RTMPMessage::userControlType, 2, 0, 0, hex("00 06 00 00 00 01")});
        pings.insert(pings.end(), chunk.begin(), chunk.end());
    }
    h.deliver(pings);
    ASSERT_FALSE(h.connection().cancelled());
    // The reply makes the publisher send its next messages; they do not fit in the one place left.
    h.serverSends(PublisherHarness::command(
        {AMF0Value::string("_result"), AMF0Value::number(1), AMF0Value::null(),
         AMF0Value::makeObject({{"code", AMF0Value::string("NetConnection.Connect.Success")}})}));
    EXPECT_TRUE(h.connection().cancelled());
    EXPECT_EQ(h.states().back(), State::reconnecting(1));
    h.advance(0.5);
    EXPECT_EQ(h.connectionCount(), 1u);
    // Long enough for a timer of the given-up connection to run out, but short of the new one's:
    // that was dialled at 1 s and has until 1 s plus stageTimeout.
    h.advance(RTMPPublisher::stageTimeout);
    for (const auto& line : h.logLines()) {
        EXPECT_EQ(line.find("timeout"), std::string::npos) << line;
    }
}

// Asking due() also changes the window: it returns the total to acknowledge and takes that as the
// new starting point, so a second call without new bytes gives nothing.
TEST(RTMPAckWindowTests, SequenceNumbersWrapPast4GiB) {
    RTMPAckWindow window;
    window.received(4'294'000'000);
    EXPECT_EQ(window.due(), 4'294'000'000u);
    // 2,000,000 is below the default window of 2,500,000; with the next 1,000,000 it is passed.
    window.received(2'000'000);
    EXPECT_EQ(window.due(), std::nullopt) << "less than a window since the last one";
    window.received(1'000'000);
    // 4,297,000,000 received: the sequence number is the low 32 bits.
    EXPECT_EQ(window.due(), std::uint32_t(4'297'000'000ull - 4'294'967'296ull));
    window.received(12'000'000);
    // 12,000,000 spans more than four windows and still gives one value, 14,032,704.
    EXPECT_EQ(window.due(), std::uint32_t(4'309'000'000ull - 4'294'967'296ull));
    EXPECT_EQ(window.due(), std::nullopt) << "one per run";
    window.setWindow(0);
    // A window of 0 acts as 1, so a single byte is enough.
    window.received(1);
    EXPECT_TRUE(window.due().has_value());
}

TEST(RTMPPublisherTests, TheStreamKeyIsMaskedInEveryLine) {
    PublisherHarness h;
    h.publisher->start();
    h.settle();
    h.goLive();
    const std::string key = PublisherHarness::key;
    h.serverSends(PublisherHarness::command(
        {str("onStatus"), num(0), AMF0Value::null(), info("status", "Stream." + key + ".Closed")}));
    EXPECT_TRUE(h.logged("lost: server status Stream.***.Closed"));
    h.advance(1);
    h.connection().reportState(ClientConnection::State::failed, "refused by " + key + key);
    h.settle();
    EXPECT_TRUE(h.logged("lost: connection failed: refused by ******"));
    for (const auto& line : h.logLines()) {
        EXPECT_EQ(line.find(key), std::string::npos) << line;
    }
    // The failure code in the state is masked too.
    h.advance(2);
    h.ready();
    h.handshake();
    h.serverSends(PublisherHarness::command(
        {str("_error"), num(1), AMF0Value::null(), AMF0Value::makeObject({{"code", str(key)}})}));
    // The state reaches its listeners without passing through the log, so it needs masking of its
    // own.
    EXPECT_EQ(h.states().back(), State::failed("***"));
    // Without a key, lines are written as they are.
    PublisherHarness open(StreamMetadata{64, 48, 30, 100'000, 128'000}, "");
    open.publisher->start();
    open.settle();
    open.connection().reportState(ClientConnection::State::failed, "refused ***");
    open.settle();
    EXPECT_TRUE(open.logged("lost: connection failed: refused ***"));
}

// Small rates so that the backlog limits are small: R = 10,000 bytes/s, the soft limit 20,000
// bytes and the hard limit 80,000.
StreamMetadata smallRates() {
    // The rates are in bits: (64,000 + 16,000) / 8 = 10,000 bytes/s, which makes the limits 2 s
    // and 8 s of stream.
    return {64, 48, 30, 64'000, 16'000};
}

TEST(RTMPPublisherTests, MediaWaitsForLiveAndForTheFirstKeyFrame) {
    PublisherHarness h(smallRates());
    h.publisher->start();
    h.settle();
    // Media before live is discarded: the queue stays empty, and the frame does not count as
    // dropped.
    h.publisher->enqueueVideo(hex("00 00 00 01 65"), true, 0);
    h.publisher->enqueueAudio(hex("21"), 0);
    h.settle();
    EXPECT_EQ(h.publisher->stats().queuedBytes, 0);
    h.goLive();
    const auto before = h.connection().messages().size();
    h.publisher->enqueueVideo(hex("00 00 00 01 41"), false, 10);  // skipped, not counted
    h.publisher->enqueueAudio(hex("21 22"), 20);
    h.publisher->enqueueVideo(hex("00 00 00 01 65"), true, 33);
    h.publisher->enqueueVideo(hex("00 00 00 01 41"), false, 66);
    h.settle();
    const auto sent = h.connection().messages();
    ASSERT_EQ(sent.size(), before + 3);
    // Two bytes go before audio data and five before video data; the first of the five is 17 for a
    // key frame and 27 for another.
    EXPECT_EQ(sent[before], (RTMPMessage{8, 4, 1, 20, hex("AF 01 21 22")}));
    EXPECT_EQ(sent[before + 1], (RTMPMessage{9, 6, 1, 33, hex("17 01 00 00 00 00 00 00 01 65")}));
    EXPECT_EQ(sent[before + 2], (RTMPMessage{9, 6, 1, 66, hex("27 01 00 00 00 00 00 00 01 41")}));
    EXPECT_EQ(h.publisher->stats().droppedVideoFrames, 0);
}

TEST(RTMPPublisherTests, TheSoftLimitThinsVideoToTheNextKeyFrame) {
    PublisherHarness h(smallRates());
    h.publisher->start();
    h.settle();
    h.goLive();
    h.connection().completeSends();
    h.publisher->enqueueVideo(hex("00 00 00 01 65"), true, 0);
    // It goes through although it passes the limit: the check looks at what is queued before the
    // frame, and that is only the small key frame.
    h.publisher->enqueueVideo(Bytes(21'000, 1), false, 33);  // now 21,000+ queued
    h.settle();
    const int requests = h.keyframeRequests();
    EXPECT_GT(h.publisher->stats().queuedBytes, 20'000);
    h.publisher->enqueueVideo(hex("00 00 00 01 41"), false, 66);  // skipped and counted
    h.settle();
    // The start of a drop asks for a key frame, because only one can end it.
    EXPECT_EQ(h.keyframeRequests(), requests + 1);
    h.connection().completeSends();  // the backlog is gone, but the drop goes on
    // A frame left out breaks the chain of references, so the following ones are skipped even with
    // an empty queue, until the next key frame.
    h.publisher->enqueueVideo(hex("00 00 00 01 41"), false, 99);
    h.publisher->enqueueAudio(hex("21"), 100);  // audio is never thinned
    h.settle();
    EXPECT_EQ(h.publisher->stats().droppedVideoFrames, 2);
    EXPECT_EQ(h.keyframeRequests(), requests + 1) << "once per drop";
    const auto before = h.connection().messages().size();
    h.publisher->enqueueVideo(Bytes(25'000, 2), true, 133);       // a key frame always goes
    h.publisher->enqueueVideo(hex("00 00 00 01 65"), true, 166);  // above the soft limit too
    h.settle();
    const auto sent = h.connection().messages();
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent[before].timestamp, 133u);
    EXPECT_EQ(sent[before + 1].timestamp, 166u);
    EXPECT_EQ(ofType(sent, RTMPMessage::audioType).back().timestamp, 100u);
}

TEST(RTMPPublisherTests, TheHardLimitGivesTheConnectionUp) {
    PublisherHarness h(smallRates());
    h.publisher->start();
    h.settle();
    h.goLive();
    // Above 80,000 in one frame, but accepted, since the queue was below the limit when it came.
    // The small audio frame after it finds the backlog and ends the connection.
    h.publisher->enqueueVideo(Bytes(81'000, 1), true, 0);
    h.settle();
    const auto sends = h.connection().sends().size();
    h.publisher->enqueueAudio(hex("21"), 10);
    h.settle();
    EXPECT_EQ(h.connection().sends().size(), sends);
    EXPECT_TRUE(h.logged("lost: send backlog above 8 s"));
    EXPECT_EQ(h.states().back(), State::reconnecting(1));
    EXPECT_EQ(h.publisher->stats().queuedBytes, 0);
}

// Large answers are bounded in bytes as well: 1 MiB beyond the media backlog.
TEST(RTMPPublisherTests, TheSendQueueIsBoundedInBytes) {
    PublisherHarness h(smallRates());
    h.publisher->start();
    h.settle();
    h.goLive();
    // 70,000 stays under the hard limit of 80,000, so the connection is still up when the large
    // header comes.
    h.publisher->enqueueVideo(Bytes(70'000, 1), true, 0);
    h.settle();
    EXPECT_FALSE(h.connection().cancelled());
    // A sequence header change is no media frame: it passes the 8 s check but not the bound.
    h.publisher->updateSequenceHeaders(Bytes(1'100'000, 7), hex("11 90"));
    h.settle();
    EXPECT_TRUE(h.connection().cancelled());
    // The bound is 1,048,576 + 80,000 = 1,128,576 bytes; 70,000 queued and 1,100,000 more come to
    // 1,170,000.
    EXPECT_TRUE(h.logged("lost: protocol error: send queue above 1128576 bytes"));
    EXPECT_EQ(h.publisher->stats().queuedBytes, 0);
}

TEST(RTMPPublisherTests, TimestampsNeverGoBackOnATrack) {
    PublisherHarness h(smallRates());
    h.publisher->start();
    h.settle();
    h.goLive();
    const auto before = h.connection().messages().size();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 1020 after 1033 is raised to 1033: the frame is sent, only its time is held.
    for (std::int64_t t : {1000, 1033, 1020}) {
        h.publisher->enqueueVideo(hex("00 00 00 01 65"), true, t);
    }
    // 21.5 rounds to 22. 21.4 would be 21, -3.7 would be 0 and NaN has no value, so each is held
    // at 22 until 30 moves the track on.
    for (double t : {21.5, 21.4, -3.7, nan, 30.0}) {
        h.publisher->enqueueAudio(hex("21"), t);
    }
    h.settle();
    // Looks only behind the messages of goLive(), whose sequence headers at time 0 would otherwise
    // appear in the list.
    auto stamps = [&](std::uint8_t type) {
        std::vector<std::uint32_t> out;
        const auto sent = h.connection().messages();
        for (auto m = sent.begin() + std::ptrdiff_t(before); m != sent.end(); ++m) {
            if (m->type == type) {
                out.push_back(m->timestamp);
            }
        }
        return out;
    };
    EXPECT_EQ(stamps(9), (std::vector<std::uint32_t>{1000, 1033, 1033}));
    EXPECT_EQ(stamps(8), (std::vector<std::uint32_t>{22, 22, 22, 22, 30}));
    // The ends of the 32-bit range.
    PublisherHarness e(smallRates());
    e.publisher->start();
    e.settle();
    e.goLive();
    const auto first = e.connection().messages().size();
    // Out of range means held at the end, not wrapped: -5 becomes 0, and 5,000,000,000 becomes
    // 4,294,967,295 where wrapping would give 705,032,704.
    e.publisher->enqueueVideo(hex("00 00 00 01 65"), true, -5);
    e.publisher->enqueueAudio(hex("21"), 1e12);
    e.publisher->enqueueVideo(hex("00 00 00 01 65"), true, 5'000'000'000);
    e.settle();
    const auto sent = e.connection().messages();
    ASSERT_EQ(sent.size(), first + 3);
    EXPECT_EQ(sent[first].timestamp, 0u);
    EXPECT_EQ(sent[first + 1].timestamp, 4'294'967'295u);
    EXPECT_EQ(sent[first + 2].timestamp, 4'294'967'295u);
}

TEST(RTMPPublisherTests, SequenceHeadersWhenTheyChangeAndFirstAfterAReconnect) {
    PublisherHarness h(smallRates());
    h.publisher->updateSequenceHeaders(hex("01 4D 00 1F"), hex("11 90"));  // stored only
    h.publisher->start();
    h.settle();
    h.goLive();
    auto headers = ofType(h.connection().messages(), RTMPMessage::videoType);
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].payload, FLVTag::avcSequenceHeader(hex("01 4D 00 1F")));
    h.publisher->enqueueVideo(hex("00 00 00 01 65"), true, 500);
    h.publisher->enqueueAudio(hex("21"), 480);
    h.publisher->updateSequenceHeaders(hex("01 4D 00 1F"), hex("11 90"));  // the same: nothing
    h.settle();
    auto count = h.connection().messages().size();
    // Only the video record differs, yet both headers are sent again.
    h.publisher->updateSequenceHeaders(hex("01 64 00 28"), hex("11 90"));
    h.settle();
    auto sent = h.connection().messages();
    ASSERT_EQ(sent.size(), count + 2);
    // A header in the middle of a stream takes its track's last time, 500 and 480, so that neither
    // track steps back.
    EXPECT_EQ(sent[count],
              (RTMPMessage{9, 6, 1, 500, FLVTag::avcSequenceHeader(hex("01 64 00 28"))}));
    EXPECT_EQ(sent[count + 1],
              (RTMPMessage{8, 4, 1, 480, FLVTag::aacSequenceHeader(hex("11 90"))}));
    // After a reconnect the headers at 0 come first, then media at the tracks' own times.
    h.connection().deliver({}, true);
    h.settle();
    h.advance(1);
    h.goLive();
    h.publisher->enqueueAudio(hex("21"), 520);
    h.publisher->enqueueVideo(hex("00 00 00 01 65"), true, 533);
    h.settle();
    std::vector<RTMPMessage> media;
    for (const auto& m : h.connection().messages()) {
        if (m.type == 8 || m.type == 9) {
            media.push_back(m);
        }
    }
    ASSERT_EQ(media.size(), 4u);
    EXPECT_EQ(media[0], (RTMPMessage{9, 6, 1, 0, FLVTag::avcSequenceHeader(hex("01 64 00 28"))}));
    EXPECT_EQ(media[1], (RTMPMessage{8, 4, 1, 0, FLVTag::aacSequenceHeader(hex("11 90"))}));
    // The media times are not rebased to the new connection: 520 follows the header's 0 directly.
    EXPECT_EQ(media[2].timestamp, 520u);
    EXPECT_EQ(media[3].timestamp, 533u);
}

TEST(RTMPPublisherTests, SendCompletionsCountBytesAndAWriteErrorLosesTheConnection) {
    PublisherHarness h(smallRates());
    h.publisher->start();
    h.settle();
    h.goLive();
    h.connection().completeSends();
    h.settle();
    const auto sent = h.publisher->stats().bytesSent;
    EXPECT_GT(sent, 1537);
    EXPECT_EQ(h.publisher->stats().queuedBytes, 0);
    h.publisher->enqueueVideo(Bytes(1000, 1), true, 0);
    h.settle();
    // 1000 bytes fit in one 4096-byte chunk, so no further chunk header is added. The chunk header
    // is the short kind, without the message stream id, because the sequence header went before on
    // the same chunk stream.
    EXPECT_EQ(h.publisher->stats().queuedBytes, 8 + 5 + 1000) << "fmt 1 header, FLV header, data";
    h.connection().completeSends(std::string("Broken pipe"));
    h.settle();
    // Bytes of a failed send leave the queue without being counted as sent.
    EXPECT_EQ(h.publisher->stats().bytesSent, sent);
    EXPECT_EQ(h.publisher->stats().queuedBytes, 0);
    EXPECT_TRUE(h.logged("lost: write error: Broken pipe"));
    EXPECT_EQ(h.states().back(), State::reconnecting(1));
}

TEST(RTMPPublisherTests, ProtocolErrorsAndServerSilenceAfterAWindowLoseTheConnection) {
    PublisherHarness h(smallRates());
    h.publisher->start();
    h.settle();
    h.goLive();
    h.connection().completeSends();
    h.settle();
    h.advance(29);
    h.serverSends({RTMPMessage::userControlType, 2, 0, 0, hex("00 00 00 00 00 01")});
    // This makes 58 s since going live, but only 29 since the last bytes from the server.
    h.advance(29);
    EXPECT_EQ(h.states().back().kind(), State::Kind::live) << "any bytes count as life";
    // Less than a window sent: the server owes no acknowledgement, so its silence is no loss
    // (a slow stream would otherwise be redialled every 30 s).
    h.advance(90);
    EXPECT_EQ(h.states().back().kind(), State::Kind::live);
    EXPECT_FALSE(h.logged("lost: no data from server for 30 s"));
    // A whole window sent and no word back: the server is gone.
    std::uint32_t ts = 0;
    // The loop goes by bytes completed, in frames of 49,152, so it takes about 51 rounds to pass
    // 2,500,000 + 4096.
    while (h.publisher->stats().bytesSent < std::int64_t(RTMPPublisher::windowSize) + 4096) {
        // Key frames are not thinned, and each is completed before the next, so the backlog stays
        // below the 80,000 at which the connection would be given up.
        h.publisher->enqueueVideo(Bytes(48 * 1024, 1), true, ts += 33);
        h.settle();
        h.connection().completeSends();
        h.settle();
    }
    EXPECT_EQ(h.states().back().kind(), State::Kind::live);
    // Stops at the first sign of the loss, so that the clock does not run on into later redials.
    for (int second = 0; second < 30 && !h.logged("lost: no data from server for 30 s");
         ++second) {
        h.advance(1);
    }
    EXPECT_TRUE(h.logged("lost: no data from server for 30 s"));
    h.advance(2);
    h.ready();
    // The leftover opens with a chunk on chunk stream 5 whose header relies on an earlier one, and
    // this connection has had none.
    h.handshake(hex("45 000000 000001 08 00"));
    EXPECT_TRUE(h.logged("lost: protocol error: missingPreviousHeader(5)"));
    h.advance(4);
    h.ready();
    // One byte is enough: the version comes first, and RTMP's is 3.
    h.connection().deliver(Bytes{0x06});
    h.settle();
    EXPECT_TRUE(h.logged("lost: handshake failed: unsupportedVersion(6)"));
}

}  // namespace
}  // namespace lumetra
