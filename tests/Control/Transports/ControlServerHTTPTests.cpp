/*
 * Sends raw HTTP requests over loopback sockets to a control server and checks its answers: the
 * token, origin and host checks, the size limits, the connection caps and the deadline for slow
 * clients. The server works on a queue that the fixture pumps, so a test sees an effect only after
 * exchange, pumpUntil or one of the read helpers has run. The deadline follows the queue's clock,
 * which a test advances by hand, while the limits given to the read helpers are real seconds.
 */
#include "Control/Transports/ControlServerTestSupport.h"
#include "Control/Transports/HTTPWebSocketTransport.h"
#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

namespace lumetra {
namespace {

using testing::bodyOf;
using testing::ControlServerFixture;
using testing::RawSocket;
using testing::statusOf;
using testing::testToken;

// Each extra header must bring its own line end, because the last "\r\n" here is the blank line
// that closes the head.
std::string get(const std::string& target, const std::string& headers = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// Compared byte for byte, so the order of the keys and the lack of spaces count too.
const std::string unauthorizedBody =
    R"({"code":"error.unauthorized","message":"missing or invalid Authorization: Bearer token","sv":1,"type":"error"})";

TEST(ControlServerHTTP, RoutesAndTheTokenInTheNetworkScope) {
    ControlServerFixture fixture(ControlAccessScope::lan);
    ASSERT_TRUE(fixture.start());
    const std::string bearer = std::string("Authorization: Bearer ") + testToken + "\r\n";
    struct Case {
        std::string request;
        std::string status;
        std::string body;
    };
    // The token is checked before the route: without one, an unknown path gets 401 like a real
    // one, and 404 is seen only by a peer that has the token. "/health" is open to GET alone, so a
    // HEAD of it needs the token as well. The scheme must be "Bearer" in that case with exactly
    // one space after it, and a path with a query matches no route.
    const std::vector<Case> cases = {
        {get("/health"), "200 OK", "ok"},
        {get("/state"), "401 Unauthorized", unauthorizedBody},
        {get("/state", "Authorization: Bearer wrong\r\n"), "401 Unauthorized", unauthorizedBody},
        {get("/state", std::string("Authorization: bearer ") + testToken + "\r\n"),
         "401 Unauthorized", unauthorizedBody},
        {get("/state", std::string("Authorization: Bearer  ") + testToken + "\r\n"),
         "401 Unauthorized", unauthorizedBody},
        {get("/nowhere"), "401 Unauthorized", unauthorizedBody},
        {get("/state", bearer), "200 OK", fixture.backend.state},
        {get("/discover", bearer), "200 OK", R"({"type":"discover.reply"})"},
        {get("/perf", bearer), "503 Service Unavailable", "perf telemetry unavailable"},
        {get("/state?x=1", bearer), "404 Not Found", "not found"},
        {"HEAD /health HTTP/1.1\r\n\r\n", "401 Unauthorized", unauthorizedBody},
        {"HEAD /health HTTP/1.1\r\n" + bearer + "\r\n", "404 Not Found", "not found"},
        {"POST /discover HTTP/1.1\r\n" + bearer + "\r\n", "404 Not Found", "not found"},
        {"POST /command HTTP/1.1\r\n" + bearer + "Content-Length: 4\r\n\r\nbody", "200 OK",
         R"({"type":"ack"})"},
    };
    for (const auto& c : cases) {
        const auto response = fixture.exchange(c.request);
        EXPECT_EQ(statusOf(response), c.status) << c.request;
        EXPECT_EQ(bodyOf(response), c.body) << c.request;
        EXPECT_NE(response.find("\r\nConnection: close\r\n"), std::string::npos);
        EXPECT_NE(response.find("\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n"),
                  std::string::npos);
    }
    // Of all the cases only the POST to "/command" with the token reaches the backend, which is
    // given the body and the peer's address without its port.
    ASSERT_EQ(fixture.backend.commands.size(), 1u);
    EXPECT_EQ(fixture.backend.commands[0],
              (std::pair<std::string, std::string>{"body", "127.0.0.1"}));
}

TEST(ControlServerHTTP, LocalScopeRefusesBrowserPagesAndForeignHosts) {
    ControlServerFixture fixture(ControlAccessScope::localhostOnly);
    ASSERT_TRUE(fixture.start());
    const auto refused = [](const char* reason) {
        return std::string(R"({"code":"error.unauthorized","message":")") + reason +
               R"(","sv":1,"type":"error"})";
    };
    struct Case {
        std::string headers;
        std::string status;
    };
    // In this scope no token is needed, but the headers a browser adds are held against the
    // request: an Origin, or a Sec-Fetch-Site other than "none", which browsers send for an
    // address the user typed. A valid token outweighs the Origin, as the last case shows.
    const std::vector<Case> cases = {
        {"", "200 OK"},
        {"Origin: http://127.0.0.1:8000\r\n", "403 Forbidden"},
        {"Sec-Fetch-Site: cross-site\r\n", "403 Forbidden"},
        {"Sec-Fetch-Site: same-site\r\n", "403 Forbidden"},
        {"Sec-Fetch-Site: same-origin\r\n", "403 Forbidden"},
        {"Sec-Fetch-Site: none\r\n", "200 OK"},
        {std::string("Origin: http://x\r\nAuthorization: Bearer ") + testToken + "\r\n", "200 OK"},
    };
    for (const auto& c : cases) {
        const auto response = fixture.exchange(get("/state", c.headers));
        EXPECT_EQ(statusOf(response), c.status) << c.headers;
        if (c.status == "403 Forbidden") {
            EXPECT_EQ(bodyOf(response), refused("browser origin not allowed"));
        }
    }
    // A loopback Host passes with a port, as a name, or as an IPv6 address in brackets.
    for (const std::string host : {"127.0.0.1:57823", "localhost", "[::1]"}) {
        EXPECT_EQ(statusOf(fixture.exchange("GET /state HTTP/1.1\r\nHost: " + host + "\r\n\r\n")),
                  "200 OK")
            << host;
    }
    // Even "/health", which the network scope answers without a token, is refused here, so the
    // Host is checked before the route. A page whose own host name has been pointed at loopback
    // would still send that name as Host.
    const auto foreign = fixture.exchange("GET /health HTTP/1.1\r\nHost: 192.168.1.20\r\n\r\n");
    EXPECT_EQ(statusOf(foreign), "403 Forbidden");
    EXPECT_EQ(bodyOf(foreign), refused("host not allowed"));
    // Bound to 127.0.0.1 only.
    EXPECT_FALSE(RawSocket::connect("127.0.0.2", fixture.port()));
}

TEST(ControlServerHTTP, FramingLimitsAndBadHeads) {
    ControlServerFixture fixture(ControlAccessScope::localhostOnly);
    ASSERT_TRUE(fixture.start());
    // Makes a head of exactly size bytes, counting the four of the closing "\r\n\r\n". The start
    // is 29 bytes, so 16384 gives 16351 letters; a size under 33 would wrap around in the
    // subtraction.
    const auto padded = [](std::size_t size) {
        const std::string start = "GET /health HTTP/1.1\r\nX-Pad: ";
        return start + std::string(size - start.size() - 4, 'a') + "\r\n\r\n";
    };
    // The limit is inclusive and counts the closing blank line: 16384 bytes pass and one more is
    // refused.
    EXPECT_EQ(statusOf(fixture.exchange(padded(16384))), "200 OK");
    const auto over = fixture.exchange(padded(16385));
    EXPECT_EQ(statusOf(over), "413 Payload Too Large");
    EXPECT_EQ(bodyOf(over), "header block too large (max 16384 bytes)");

    // 101 fields of 6 bytes make a head of only 630 bytes, far below the byte limit, so it is the
    // number of fields that is refused.
    std::string many = "GET /health HTTP/1.1\r\n";
    for (int i = 0; i < 101; ++i) {
        many += "a: b\r\n";
    }
    EXPECT_EQ(statusOf(fixture.exchange(many + "\r\n")), "431 Request Header Fields Too Large");
    EXPECT_EQ(statusOf(fixture.exchange("POST /command HTTP/1.1\r\nContent-Length: x\r\n\r\n")),
              "400 Bad Request");
    const auto bad = fixture.exchange("NONSENSE\r\n\r\n");
    EXPECT_EQ(statusOf(bad), "400 Bad Request");
    EXPECT_EQ(bodyOf(bad), "bad request");

    // A body over the cap is refused from its length, before any of it is sent.
    auto client = RawSocket::connect("127.0.0.1", fixture.port());
    ASSERT_TRUE(client);
    // One byte over the cap. No body follows, so a server that waited for it would never answer
    // and the read below would find no status.
    ASSERT_TRUE(client->sendAll("POST /command HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n"));
    const auto tooLarge = fixture.readUntilClosed(*client);
    EXPECT_EQ(statusOf(tooLarge), "413 Payload Too Large");
    EXPECT_EQ(bodyOf(tooLarge), "request body too large (max 1048576 bytes)");

    // The largest body reaches the gate whole.
    const std::string body(1048576, 'b');
    EXPECT_EQ(statusOf(fixture.exchange(
                  "POST /command HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" + body)),
              "200 OK");
    // One command in all: the POST with a bad length and the one over the cap never got to the
    // backend.
    ASSERT_EQ(fixture.backend.commands.size(), 1u);
    EXPECT_EQ(fixture.backend.commands[0].first.size(), body.size());
}

// One response per connection: a pipelined second request gets nothing.
TEST(ControlServerHTTP, PipelinedRequestsGetOneResponse) {
    ControlServerFixture fixture(ControlAccessScope::localhostOnly);
    ASSERT_TRUE(fixture.start());
    // Both requests go out in one send and exchange reads until the server closes, so an answer to
    // "/state" would show up after the "ok".
    const auto response = fixture.exchange(get("/health") + get("/state"));
    EXPECT_EQ(statusOf(response), "200 OK");
    EXPECT_EQ(bodyOf(response), "ok");
}

TEST(ControlServerHTTP, PeerTextInLogLinesLosesItsQueryAndControlBytes) {
    // Declared before the fixture, so it is destroyed after it and captures for the server's whole
    // life.
    testing::LogCapture log;
    ControlServerFixture fixture(ControlAccessScope::localhostOnly);
    ASSERT_TRUE(fixture.start());
    // The path holds a real 0x01 byte; the escape ends there because "y" is no hex digit. The
    // Origin gets the request refused, which writes the line under test, where the byte appears as
    // the four characters \x01 and everything from the "?" on is gone.
    fixture.exchange("GET /x\x01y?token=" + std::string(testToken) +
                     " HTTP/1.1\r\nOrigin: http://evil\r\n\r\n");
    const auto lines = log.matching(LogCategory::control, "[HTTPWebSocketTransport] refused");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message,
              "[HTTPWebSocketTransport] refused GET /x\\x01y: browser origin not allowed");
    // Looks through every captured entry, not only the refusal, since the token must not reach the
    // log by another line either.
    for (const auto& entry : log.entries()) {
        EXPECT_EQ(entry.message.find(testToken), std::string::npos) << entry.message;
    }
}

TEST(ControlServerHTTP, SlowClientsAreClosedAtTheDeadlineAndOthersStillServed) {
    ControlServerFixture fixture(ControlAccessScope::localhostOnly);
    ASSERT_TRUE(fixture.start());
    auto slow = RawSocket::connect("127.0.0.1", fixture.port());
    ASSERT_TRUE(slow);
    // The deadline runs from the accept, so the start time is read only once the server has
    // counted the connection.
    ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.server->connectionCount() == 1; }));
    const double accepted = fixture.queue->now();
    bool closed = false;
    // A byte goes out every second of queue time, which shows that traffic does not renew the
    // deadline. The clock moves in whole steps, so a deadline of 10 s may be noticed up to one
    // step late, hence the range of 10 to 11; twelve turns leave room for that.
    for (int second = 0; second < 12 && !closed; ++second) {
        slow->sendAll("G");
        fixture.readAtLeast(*slow, 1, 0.01);
        fixture.queue->advance(1.0);
        fixture.readUntilClosed(*slow, &closed, 0.05);
        if (closed) {
            const double at = fixture.queue->now() - accepted;
            EXPECT_GE(at, 10.0);
            EXPECT_LE(at, 11.0);
        }
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(fixture.server->connectionCount(), 0u);
}

// Twelve network hosts at their own cap of eight fill every slot.
TEST(ControlServerHTTP, ConnectionCapClosesTheNextAndAFreedSlotLetsOneIn) {
    ControlServerFixture fixture(ControlAccessScope::lan);
    ASSERT_TRUE(fixture.start());
    std::vector<RawSocket> held;
    for (int i = 0; i < 96; ++i) {
        // Whole division puts eight clients on each host: i from 0 to 7 gives the last number 2,
        // and i of 95 gives 13.
        const std::string host = "127.0.0." + std::to_string(2 + i / 8);
        auto client = RawSocket::connect("127.0.0.1", fixture.port(), host);
        ASSERT_TRUE(client);
        held.push_back(std::move(*client));
    }
    // A connect can succeed before the server has accepted it, so the test waits until all 96 are
    // counted; otherwise the extra one might still find a free slot.
    ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.server->connectionCount() == 96; }));
    // Comes from a host with no connections yet, so the full total turns it away and not the cap
    // per host.
    auto extra = RawSocket::connect("127.0.0.1", fixture.port(), "127.0.0.20");
    ASSERT_TRUE(extra);
    ASSERT_TRUE(extra->sendAll(get("/health")));
    bool closed = false;
    // It is closed without any response, not even an error status.
    EXPECT_EQ(fixture.readUntilClosed(*extra, &closed), "");
    EXPECT_TRUE(closed);

    held.pop_back();  // that peer leaves
    // The slot is free only once the server has noticed the close, so the next request must wait
    // for the count to drop.
    ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.server->connectionCount() == 95; }));
    EXPECT_EQ(bodyOf(fixture.exchange(get("/health"), "127.0.0.20")), "ok");
}

// Every local client has one address: connections held open unused (or a peer reconnecting in
// a loop) give way, oldest first, and a request still gets its answer.
TEST(ControlServerHTTP, LocalConnectionsNotUpgradedGiveWayOldestFirst) {
    ControlServerFixture fixture(ControlAccessScope::localhostOnly);
    ASSERT_TRUE(fixture.start());
    const std::size_t cap = HTTPWebSocketTransport::maxPreUpgradeLocal;
    std::vector<RawSocket> held;
    for (std::size_t i = 0; i < cap; ++i) {
        auto client = RawSocket::connect("127.0.0.1", fixture.port());
        ASSERT_TRUE(client);
        held.push_back(std::move(*client));
        // In order, so that the first is the oldest.
        ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.server->connectionCount() == i + 1; }));
    }
    // All slots are taken, so this request gets in only by pushing out held[0]; its own slot is
    // free again once it has been answered.
    EXPECT_EQ(bodyOf(fixture.exchange(get("/health"))), "ok");
    // Two more unused ones, each admitted in place of the oldest.
    for (int more = 0; more < 2; ++more) {
        auto client = RawSocket::connect("127.0.0.1", fixture.port());
        ASSERT_TRUE(client);
        held.push_back(std::move(*client));
    }
    EXPECT_EQ(bodyOf(fixture.exchange(get("/health"))), "ok");
    // The request and the two newer ones took the slots of the three oldest; the rest wait.
    for (std::size_t i = 0; i < held.size(); ++i) {
        bool closed = false;
        // The three that must close get up to 5 s. Each of the others uses up its whole wait, so
        // theirs is kept short.
        fixture.readUntilClosed(held[i], &closed, i < 3 ? 5 : 0.05);
        EXPECT_EQ(closed, i < 3) << i;
    }
    // Of the cap + 2 sockets held, three were closed, which leaves cap - 1.
    EXPECT_LE(fixture.server->connectionCount(), cap);
}

TEST(ControlServerHTTP, NetworkScopeCapsPreUpgradeConnectionsPerHost) {
    ControlServerFixture fixture(ControlAccessScope::lan);
    ASSERT_TRUE(fixture.start());
    std::vector<RawSocket> held;
    for (int i = 0; i < 8; ++i) {
        auto client = RawSocket::connect("127.0.0.1", fixture.port(), "127.0.0.2");
        ASSERT_TRUE(client);
        held.push_back(std::move(*client));
    }
    ASSERT_TRUE(fixture.pumpUntil([&] { return fixture.server->connectionCount() == 8; }));
    auto ninth = RawSocket::connect("127.0.0.1", fixture.port(), "127.0.0.2");
    ASSERT_TRUE(ninth);
    bool closed = false;
    // Unlike in the local scope, the newcomer is the one closed, again without a response, and the
    // eight older ones keep their slots. Another host is still served, so the cap counts each
    // address by itself.
    EXPECT_EQ(fixture.readUntilClosed(*ninth, &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(bodyOf(fixture.exchange(get("/health"), "127.0.0.3")), "ok");
}

TEST(ControlServerHTTP, PortInUseIsRecordedAndStopClearsIt) {
    ControlServerFixture first(ControlAccessScope::localhostOnly);
    ASSERT_TRUE(first.start());
    ControlServerFixture second(ControlAccessScope::localhostOnly, testToken, first.port());
    int changes = 0;
    // Set before start(), because the failed bind is reported while start() runs: the count is
    // already 1 when it returns.
    second.server->onStateChange = [&] { ++changes; };
    const auto started = second.server->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(second.server->failureReason(), "address in use");
    EXPECT_EQ(changes, 1);
    // The reason outlives the failed start and goes only with stop(), although this server never
    // listened.
    second.server->stop();
    EXPECT_FALSE(second.server->failureReason());
}

}  // namespace
}  // namespace lumetra
