// The transports with a peer that is not on loopback: each test runs inside a network namespace
// of its own, where a socket bound to the network host's address is a host of the network to
// the transports.
#include "Control/ControlHubTestSupport.h"
#include "Control/Transports/ControlHubServerBackend.h"
#include "Control/Transports/ControlServerTestSupport.h"
#include "Control/Transports/OSCTransport.h"
#include "TestSupport/NetworkNamespace.h"
#include "TestSupport/TempDir.h"
#include "TestSupport/TextFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace lumetra {
namespace {

using testing::bodyOf;
using testing::ControlServerFixture;
using testing::RawSocket;
using testing::statusOf;

using testing::networkHost;

// Runs the command through the shell with its output discarded. Only a status of 0 gives true, so
// a missing tool and a tool that fails both read as false.
bool quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Prepares the hub and leaves the transports to the test bodies. A socket belongs to the namespace
// in which it was created, so each test enters its namespace first and opens its sockets
// afterwards.
class NetworkPeerTest : public testing::HubFixture {
protected:
    void SetUp() override {
        HubFixture::SetUp();
        makeHub();
    }
    // Counts the hub's recent commands of one type. The count is a running total for the test,
    // which is why the checks below step from 1 to 2 to 3 instead of starting again.
    std::size_t logged(std::string_view type) const {
        std::size_t count = 0;
        for (const auto& entry : hub->recentCommands()) {
            count += entry.commandType == type ? 1 : 0;
        }
        return count;
    }
};

TEST_F(NetworkPeerTest, TheControlServerSeesANetworkHost) {
    ENTER_NETWORK_NAMESPACE();
    ControlHubServerBackend backend(hub, queue);
    {
        // Bound to loopback only: the network address does not answer.
        ControlServerFixture local(ControlAccessScope::localhostOnly, testing::testToken, 0, queue,
                                   &backend);
        ASSERT_TRUE(local.start());
        EXPECT_FALSE(RawSocket::connect(networkHost, local.port(), networkHost));
        // A good answer over loopback shows that the server is up, so the failed connect above is
        // down to the address.
        EXPECT_EQ(bodyOf(local.exchange("GET /health HTTP/1.1\r\n\r\n")), "ok");
    }
    ControlServerFixture server(ControlAccessScope::lan, testing::testToken, 0, queue, &backend);
    ASSERT_TRUE(server.start());
    // Opens a new connection for each request and reads until the server closes it. A failed
    // connect or send gives an empty string, which then fails the caller's check on the body or
    // status.
    const auto exchange = [&](const std::string& request) {
        auto client = RawSocket::connect(networkHost, server.port(), networkHost);
        if (!client || !client->sendAll(request)) {
            return std::string();
        }
        return server.readUntilClosed(*client);
    };
    // The header carries its own line end, so a request needs just one more "\r\n" after it to
    // close the header block.
    const std::string bearer = std::string("Authorization: Bearer ") + testing::testToken + "\r\n";
    EXPECT_EQ(bodyOf(exchange("GET /health HTTP/1.1\r\n\r\n")), "ok");
    // The health path answers without a token, while the state path gives 401 without one and 200
    // with it.
    EXPECT_EQ(statusOf(exchange("GET /state HTTP/1.1\r\n\r\n")), "401 Unauthorized");
    EXPECT_EQ(statusOf(exchange("GET /state HTTP/1.1\r\n" + bearer + "\r\n")), "200 OK");
    const std::string ping = R"({"sv":1,"id":"n1","type":"ping"})";
    const auto pong = exchange("POST /command HTTP/1.1\r\n" + bearer + "Content-Length: " +
                               std::to_string(ping.size()) + "\r\n\r\n" + ping);
    EXPECT_NE(bodyOf(pong).find("\"pong\""), std::string::npos) << pong;

    // The network host has its own pre-upgrade cap; loopback still gets in.
    std::vector<RawSocket> held;
    // These clients connect and send nothing, so each of them stays in the state before the
    // upgrade and keeps its place under the cap.
    for (std::size_t i = 0; i < HTTPWebSocketTransport::maxPreUpgradePerHost; ++i) {
        auto client = RawSocket::connect(networkHost, server.port(), networkHost);
        ASSERT_TRUE(client);
        held.push_back(std::move(*client));
    }
    // A connect can succeed before the server has accepted it. Waiting for the exact count makes
    // sure the cap is full before one more client arrives, and that the connections of the earlier
    // exchanges are gone.
    ASSERT_TRUE(server.pumpUntil([&] { return server.server->connectionCount() == held.size(); }));
    // The connect itself still succeeds. The refusal shows afterwards, as a close without a single
    // byte of answer.
    auto over = RawSocket::connect(networkHost, server.port(), networkHost);
    ASSERT_TRUE(over);
    bool closed = false;
    EXPECT_EQ(server.readUntilClosed(*over, &closed), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(bodyOf(server.exchange("GET /health HTTP/1.1\r\n\r\n")), "ok");
}

TEST_F(NetworkPeerTest, OSCFromTheNetworkCannotTouchTheStream) {
    ENTER_NETWORK_NAMESPACE();
    ControlAccessPolicy lan{ControlAccessScope::lan, testing::testToken};
    auto osc = std::make_shared<OSCTransport>(hub, templateStore, queue, 0, lan);
    ASSERT_TRUE(osc->start());
    // The transport was given port 0, so the port to send to is known only once it has started.
    const auto port = *osc->resolvedPort();
    const auto pumpUntil = [&](const std::function<bool()>& condition) {
        return testing::pumpQueueUntil(*queue, condition);
    };
    // Encodes a "/lumetra/param" message with a path and an int32. The value fills only the lowest
    // of four big-endian bytes, so 2 becomes 0, 0, 0, 2.
    const auto param = [](const std::string& path, std::uint8_t value) {
        std::vector<std::uint8_t> out;
        const auto pad = [&](std::string_view text) {
            out.insert(out.end(), text.begin(), text.end());
            // The loop body runs before the test, so there is always at least one terminating
            // zero. The 14 bytes of "/lumetra/param" get two zeros and end at 16; a text of 16
            // bytes would get four.
            do {
                out.push_back(0);
            } while (out.size() % 4);
        };
        pad("/lumetra/param");
        pad(",si");
        pad(path);
        out.insert(out.end(), {0, 0, 0, value});
        return out;
    };
    // oscsend to the network address sends from it.
    const std::string oscsend = "oscsend " + std::string(networkHost) + " " + std::to_string(port) +
                                " /lumetra/param si pipeline.stream 1";
    // Both branches send the same message from the network address, so the checks below hold with
    // or without the tool.
    if (quietly("command -v oscsend")) {
        ASSERT_TRUE(quietly(oscsend));
    } else {
        ASSERT_TRUE(
            testing::sendDatagram(networkHost, port, param("pipeline.stream", 1), networkHost));
    }
    // The refusal is awaited first. Checking the log for zero entries before that would also pass
    // if the datagram had not been read yet.
    ASSERT_TRUE(pumpUntil([&] { return osc->counters().refusedRemote == 1; }));
    EXPECT_EQ(logged("param.set"), 0u);
    // Other paths are open to the network; the stream's is open to this computer.
    ASSERT_TRUE(
        testing::sendDatagram(networkHost, port, param("visual.viz-a.gain", 2), networkHost));
    ASSERT_TRUE(pumpUntil([&] { return logged("param.set") == 1; }));
    EXPECT_DOUBLE_EQ(vizA->gain, 2.0);
    ASSERT_TRUE(testing::sendDatagram("127.0.0.1", port, param("pipeline.stream", 1)));
    ASSERT_TRUE(pumpUntil([&] { return logged("param.set") == 2; }));
    EXPECT_EQ(osc->counters().refusedRemote, 1u);

    // Bound to loopback only, the network address takes nothing.
    auto local =
        std::make_shared<OSCTransport>(hub, templateStore, queue, 0, ControlAccessPolicy{});
    ASSERT_TRUE(local->start());
    const auto localPort = *local->resolvedPort();
    // A UDP send succeeds even when no socket takes the datagram, so this assertion says nothing
    // about delivery. The value 0 differs from the gain of 1.0 expected below, so a delivered
    // message would show.
    ASSERT_TRUE(
        testing::sendDatagram(networkHost, localPort, param("visual.viz-b.gain", 0), networkHost));
    // Sent second as a marker: once it is logged, the datagram before it has had its chance to
    // arrive. Draining the queue then lets a late command raise the count above 3.
    ASSERT_TRUE(testing::sendDatagram("127.0.0.1", localPort, param("visual.viz-a.gain", 0)));
    ASSERT_TRUE(pumpUntil([&] { return logged("param.set") == 3; }));
    queue->runUntilIdle();
    EXPECT_EQ(logged("param.set"), 3u);
    EXPECT_DOUBLE_EQ(vizB->gain, 1.0);
    local->stop();
    osc->stop();
}

}  // namespace
}  // namespace lumetra
