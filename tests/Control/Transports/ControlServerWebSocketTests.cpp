/*
 * Checks the server's WebSocket side at the level of frames: handshake, ping and close, protocol
 * errors, the session cap, idle timeout, shutdown and the outbound queue. Most tests use real
 * loopback clients through ControlServerFixture, whose reads run the queue that the server works
 * on. The outbox tests instead put a WSConnection directly on a fake socket whose sends never
 * finish, so that frames pile up predictably. Timeouts are reached by advancing the manual queue,
 * while the limits given to next() are real seconds.
 */
#include "Control/Transports/ControlServerTestSupport.h"
#include "Control/Transports/WSConnection.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using testing::closeOf;
using testing::ControlServerFixture;
using testing::RawWebSocket;
using testing::statusOf;
using testing::testToken;

// Ends in a line break because RawWebSocket::open puts its extra headers directly before the blank
// line that ends the request.
const std::string bearer = std::string("Authorization: Bearer ") + testToken + "\r\n";

TEST(ControlServerWebSocket, SessionsOpenAnswerPingsAndCloseOnTheirPeersClose) {
    ControlServerFixture fixture(ControlAccessScope::lan);
    ASSERT_TRUE(fixture.start());
    // open returns a client even when the upgrade is refused, so the assertion only proves that
    // the connection was made; the verdict is in handshakeResponse.
    auto refused = RawWebSocket::open(fixture);
    ASSERT_TRUE(refused);
    EXPECT_EQ(statusOf(refused->handshakeResponse), "401 Unauthorized");

    auto client = RawWebSocket::open(fixture, bearer);
    ASSERT_TRUE(client);
    // The accept value depends only on the client's key, and RawWebSocket sends the same key each
    // time, so the whole head can be compared with a fixed string.
    EXPECT_EQ(client->handshakeResponse,
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    // Two frames in one write are both handled.
    auto both = RawWebSocket::masked(0x81, R"({"a":1})");
    const auto ping = RawWebSocket::masked(0x89, "abc");
    both.insert(both.end(), ping.begin(), ping.end());
    ASSERT_TRUE(client->sendRaw(both));
    auto echoed = client->next();
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->opcode, 0x1);
    EXPECT_EQ(echoed->payload, R"({"a":1})");
    auto pong = client->next();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, 0xA);
    EXPECT_EQ(pong->payload, "abc");

    // The two bytes are the close code in network order: 0x03E8 is 1000. The server answers with a
    // close frame carrying its own reason and then ends the connection.
    ASSERT_TRUE(client->send(0x88, std::string("\x03\xE8", 2)));
    auto closing = client->next();
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->opcode, 0x8);
    EXPECT_EQ(closeOf(closing->payload), (std::pair<int, std::string>{1000, "peer close"}));
    EXPECT_FALSE(client->next());
    // next() also returns nothing when it times out, so this check is what proves that the server
    // closed.
    EXPECT_TRUE(client->closedByServer());
    EXPECT_EQ(fixture.backend.closedSessions.size(), 1u);
}

// Frames that come in the same write as the upgrade are handled without waiting for more.
TEST(ControlServerWebSocket, FramesBehindTheUpgradeAreHandledAtOnce) {
    ControlServerFixture fixture(ControlAccessScope::lan);
    ASSERT_TRUE(fixture.start());
    auto behind = RawWebSocket::masked(0x81, R"({"b":2})");
    const auto ping = RawWebSocket::masked(0x89, "xyz");
    behind.insert(behind.end(), ping.begin(), ping.end());
    // The frames leave in the same write as the request. open cuts only the response head from its
    // buffer, so replies that arrived along with it are still there for next().
    auto client = RawWebSocket::open(fixture, bearer, {}, behind);
    ASSERT_TRUE(client);
    EXPECT_EQ(statusOf(client->handshakeResponse), "101 Switching Protocols");
    // The client sends nothing more, so if the server held these frames until another read, this
    // would run into its one-second limit.
    auto echoed = client->next(1);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->payload, R"({"b":2})");
    auto pong = client->next(1);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, 0xA);
    EXPECT_EQ(pong->payload, "xyz");
}

TEST(ControlServerWebSocket, ProtocolErrorsCloseWithTheirCodes) {
    ControlServerFixture fixture(ControlAccessScope::localhostOnly);
    ASSERT_TRUE(fixture.start());
    // The second byte lacks the mask bit 0x80, which frames from a client must have.
    std::vector<std::uint8_t> unmasked = {0x81, 0x01, 'x'};
    // 0xFF is the mask bit plus 127, which announces an eight-byte length. That length is
    // 0x100001, or 1048577, one byte over 1 MiB. No key or payload follows, so the server has to
    // refuse on the header alone.
    std::vector<std::uint8_t> overCap = {0x81, 0xFF, 0, 0, 0, 0, 0, 0x10, 0, 1};
    // This length is also far over the cap, yet the expected code is 1002 and not 1009: the
    // illegal top bit is judged before the size.
    std::vector<std::uint8_t> topBit = {0x81, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 1};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> frame;
        int code;
    };
    // The first byte chooses the case: 0x01 is text without the final bit, 0x83 has an opcode the
    // protocol reserves, and 0x88 is a close, whose payload must be empty or hold at least a
    // two-byte code. In the text case 0xC3 begins a two-byte character that 0x28 cannot continue.
    const std::vector<Case> cases = {
        {"unmasked", unmasked, 1002},
        {"length over 1 MiB, header only", overCap, 1009},
        {"length with its top bit", topBit, 1002},
        {"fragment", RawWebSocket::masked(0x01, "part"), 1003},
        {"text not UTF-8", RawWebSocket::masked(0x81, "\xC3\x28"), 1007},
        {"reserved opcode", RawWebSocket::masked(0x83, "x"), 1002},
        {"close of one byte", RawWebSocket::masked(0x88, "\x03"), 1002},
    };
    // Each case ends its connection, so each gets a new client.
    for (const auto& c : cases) {
        auto client = RawWebSocket::open(fixture);
        ASSERT_TRUE(client);
        ASSERT_TRUE(client->sendRaw(c.frame));
        auto closing = client->next();
        ASSERT_TRUE(closing) << c.name;
        EXPECT_EQ(closing->opcode, 0x8) << c.name;
        EXPECT_EQ(closeOf(closing->payload).first, c.code) << c.name;
        EXPECT_FALSE(client->next(1)) << c.name;
        EXPECT_TRUE(client->closedByServer()) << c.name;
    }
    // The largest frame is handled.
    auto client = RawWebSocket::open(fixture);
    ASSERT_TRUE(client);
    // Exactly 1 MiB, one byte less than the length refused above, so the two together pin the
    // limit as inclusive.
    const std::string largest(1048576, 'a');
    ASSERT_TRUE(client->sendText(largest));
    auto echoed = client->next();
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->payload.size(), largest.size());
}

TEST(ControlServerWebSocket, SessionCapAndMissingKey) {
    ControlServerFixture fixture(ControlAccessScope::localhostOnly);
    ASSERT_TRUE(fixture.start());
    // Holds the clients so that their sessions stay open and count towards the cap.
    std::vector<RawWebSocket> sessions;
    for (int i = 0; i < 32; ++i) {
        auto client = RawWebSocket::open(fixture);
        ASSERT_TRUE(client);
        ASSERT_EQ(statusOf(client->handshakeResponse), "101 Switching Protocols");
        sessions.push_back(std::move(*client));
    }
    auto over = RawWebSocket::open(fixture);
    ASSERT_TRUE(over);
    EXPECT_EQ(statusOf(over->handshakeResponse), "503 Service Unavailable");
    // The refusal is fetched again through exchange because open stops reading at the end of the
    // head, while exchange reads until the server closes and so has the whole body.
    const auto capped = fixture.exchange(
        "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    EXPECT_EQ(testing::bodyOf(capped), "control connection cap reached (max 32)");
    sessions.front().send(0x88, "");
    ASSERT_TRUE(sessions.front().next());
    // The session leaves the count while the queue runs, so wait for 31 before trying to connect;
    // otherwise the new client could still meet the cap.
    ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.server->activeWebSocketCount() == 31; }));
    auto again = RawWebSocket::open(fixture);
    ASSERT_TRUE(again);
    EXPECT_EQ(statusOf(again->handshakeResponse), "101 Switching Protocols");

    // The client opened just above has brought the sessions back to 32, so a 400 here rather than
    // a 503 shows that the missing key is noticed before the cap.
    const auto noKey =
        fixture.exchange("GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n");
    EXPECT_EQ(statusOf(noKey), "400 Bad Request");
    EXPECT_NE(noKey.find("missing Sec-WebSocket-Key"), std::string::npos);
}

// Time advances in 5 s steps and both clients are read after each one. The silent client reads its
// pings but never answers: it gets them at 15, 20, 25, 30, 35 and 40 s and is closed at 45 s, on
// the ninth step.
TEST(ControlServerWebSocket, SilentClientsArePingedThenClosedAndAnsweringOnesStay) {
    ControlServerFixture fixture(ControlAccessScope::localhostOnly);
    ASSERT_TRUE(fixture.start());
    auto silent = RawWebSocket::open(fixture);
    auto answering = RawWebSocket::open(fixture);
    ASSERT_TRUE(silent && answering);
    int silentPings = 0;
    std::optional<double> closedAt;
    const double opened = fixture.queue->now();
    for (int tick = 0; tick < 10 && !closedAt; ++tick) {
        fixture.queue->advance(5.0);
        // The short real-time limit ends the loop once nothing more arrives, and waiting here also
        // lets the server write what the step made due.
        while (auto frame = silent->next(0.02)) {
            if (frame->opcode == 0x9) {
                ++silentPings;
                EXPECT_GE(fixture.queue->now() - opened, 15.0);
            } else if (frame->opcode == 0x8) {
                EXPECT_EQ(closeOf(frame->payload).second, "idle timeout");
                closedAt = fixture.queue->now() - opened;
            }
        }
        while (auto frame = answering->next(0.02)) {
            ASSERT_NE(frame->opcode, 0x8);
            if (frame->opcode == 0x9) {
                // Returns the ping's payload in a pong. The loop then calls next() again, which
                // runs the queue so that the pong can reach the server before the next step.
                answering->send(0x8A, frame->payload);
            }
        }
    }
    ASSERT_TRUE(closedAt);
    EXPECT_GE(*closedAt, 45.0);
    EXPECT_LT(*closedAt, 50.0);
    EXPECT_EQ(silentPings, 6);  // at 15, 20, ... 40 s
    EXPECT_EQ(fixture.server->activeWebSocketCount(), 1u);
}

TEST(ControlServerWebSocket, StopSendsEverySessionItsCloseFrame) {
    ControlServerFixture fixture(ControlAccessScope::localhostOnly);
    ASSERT_TRUE(fixture.start());
    auto first = RawWebSocket::open(fixture);
    auto second = RawWebSocket::open(fixture);
    ASSERT_TRUE(first && second);
    // The close frames are read afterwards by next(), which keeps running the queue. The fixture's
    // destructor calls stop() once more, so a second call has to be harmless.
    fixture.server->stop();
    for (auto* client : {&*first, &*second}) {
        auto closing = client->next();
        ASSERT_TRUE(closing);
        EXPECT_EQ(closeOf(closing->payload),
                  (std::pair<int, std::string>{1000, "transport stopping"}));
        EXPECT_FALSE(client->next(1));
        EXPECT_TRUE(client->closedByServer());
    }
}

// A socket whose sends never complete: a client that never reads. Reads are fed by the test.
class StuckConnection final : public ClientConnection {
public:
    void setStateHandler(StateHandler) override {}
    void start() override {}
    // Keeps one handler, which feed uses up; a later receive replaces it.
    void receive(std::size_t, std::size_t, ReceiveHandler handler) override {
        pending = std::move(handler);
    }
    // Drops the completion handler, so the connection goes on regarding its first frame as in
    // flight and queues the ones after it.
    void send(std::vector<std::uint8_t> bytes, SendHandler) override {
        sent.push_back(std::move(bytes));
    }
    void cancel() override { cancelled = true; }
    // Needs a receive to be pending. The handler is moved out before it runs because it may call
    // receive again and store a new one in pending.
    void feed(std::string_view text) {
        auto handler = std::move(pending);
        handler({text.begin(), text.end()}, false, std::nullopt);
    }
    ReceiveHandler pending;
    std::vector<std::vector<std::uint8_t>> sent;
    bool cancelled = false;
};

TEST(WSConnectionOutbox, ASlowClientLosesOnlyTheOldestOrdinaryFrames) {
    auto queue = std::make_shared<ManualMainQueue>();
    queue->adoptCurrentThread();
    testing::FakeServerBackend backend;
    auto raw = std::make_shared<StuckConnection>();
    auto connection = std::make_shared<WSConnection>(
        raw, "127.0.0.1",
        WSConnection::Environment{
            queue, &backend, {}, [] { return std::size_t(0); }, [](const UUID&) {}});
    // Must come before feed, which needs the read handler that the connection hands over.
    connection->start();
    raw->feed(
        "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: k\r\n\r\n");
    queue->runUntilIdle();
    ASSERT_EQ(connection->mode(), WSConnection::Mode::websocket);

    connection->sendText("in flight", false);  // handed to the socket, never completed
    // Even numbers are priority frames and odd ones ordinary, 512 of each. They fill the queue
    // exactly; the frame in flight is not counted.
    for (int i = 0; i < 1024; ++i) {
        connection->sendText("frame " + std::to_string(i), i % 2 == 0);
    }
    EXPECT_EQ(connection->queuedFrames(), 1024u);
    EXPECT_EQ(connection->droppedOutboundCount(), 0u);
    connection->sendText("newest", false);
    EXPECT_EQ(connection->queuedFrames(), 1024u);
    EXPECT_EQ(connection->droppedOutboundCount(), 1u);  // "frame 1", the oldest ordinary one
    // Ordinary frames go until only priority ones are left; then a new frame is discarded.
    for (int i = 0; i < 600; ++i) {
        connection->sendText("priority", true);
    }
    EXPECT_EQ(connection->queuedFrames(), 1024u);
    // Saved here so that the next check measures only the one frame that follows.
    const std::size_t dropped = connection->droppedOutboundCount();
    connection->sendText("discarded", false);
    EXPECT_EQ(connection->droppedOutboundCount(), dropped + 1);
    EXPECT_EQ(connection->queuedFrames(), 1024u);

    // The close frame goes to the socket after the frame in flight; nothing else follows.
    connection->close("bye");
    ASSERT_EQ(raw->sent.size(), 3u);  // 101, "in flight", close
    EXPECT_EQ(raw->sent[2][0], 0x88);
    // The close frame's send never completes either, so it is the grace period running out that
    // cancels the socket.
    queue->advance(WSConnection::closeFrameGrace);
    EXPECT_TRUE(raw->cancelled);
}

TEST(WSConnectionOutbox, BytesAreBoundedToo) {
    auto queue = std::make_shared<ManualMainQueue>();
    queue->adoptCurrentThread();
    testing::FakeServerBackend backend;
    auto raw = std::make_shared<StuckConnection>();
    auto connection = std::make_shared<WSConnection>(
        raw, "127.0.0.1",
        WSConnection::Environment{
            queue, &backend, {}, [] { return std::size_t(0); }, [](const UUID&) {}});
    connection->start();
    raw->feed(
        "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: k\r\n\r\n");
    queue->runUntilIdle();
    connection->sendText("in flight", false);
    const std::string large(1024 * 1024, 'x');  // 1 MiB and a 10-byte header each
    for (int i = 0; i < 20; ++i) {
        connection->sendText(large, false);
    }
    // The count fits a bound of 16 MiB that includes headers: 15 frames take 15728790 bytes, while
    // 16 would take 16777376, which is 160 too many. The other 5 of the 20 are dropped, long
    // before the limit of 1024 frames matters.
    EXPECT_EQ(connection->queuedFrames(), 15u);
    EXPECT_EQ(connection->droppedOutboundCount(), 5u);
}

}  // namespace
}  // namespace lumetra
