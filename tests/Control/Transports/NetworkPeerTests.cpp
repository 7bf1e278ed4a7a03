// The transports with a peer that is not on loopback. Such a peer exists only inside a network
// namespace: each test runs itself again inside a new one (unshare), where an interface of its
// own carries 192.168.77.5, and a socket bound there is a host of the network to the
// transports. Where no namespace or interface can be made the test skips with the reason.
#include "Control/ControlHubTestSupport.h"
#include "Control/Transports/ControlHubServerBackend.h"
#include "Control/Transports/ControlServerTestSupport.h"
#include "Control/Transports/OSCTransport.h"
#include "TestSupport/ChildProcess.h"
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

constexpr const char* insideVariable = "LUMETRA_TEST_INSIDE_NETWORK_NAMESPACE";
constexpr const char* networkHost = "192.168.77.5";
constexpr const char* noInterface = "cannot create a dummy or veth interface in the namespace";

bool quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the current test again in a new network namespace and takes its result for this one.
void runInsideNetworkNamespace() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    testing::TempDir folder;
    const auto output = (folder / "output").string();
    std::vector<std::string> arguments = {"--net"};
    if (::geteuid() != 0) {
        arguments.push_back("--map-root-user");
    }
    arguments.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    arguments.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." +
                        test->name());
    auto environment = testing::environmentWithout({insideVariable});
    environment.push_back(std::string(insideVariable) + "=1");
    const pid_t child = testing::spawnProcess("/usr/bin/unshare", arguments, environment, output);
    ASSERT_GT(child, 0) << "/usr/bin/unshare (util-linux) did not start";
    const auto status = testing::waitProcessFor(child, 120);
    const std::string text = testing::readText(output);
    if (text.find("[ RUN      ]") == std::string::npos) {
        GTEST_SKIP() << "no network namespace could be made: " << text;
    }
    if (text.find("[  SKIPPED ]") != std::string::npos) {
        GTEST_SKIP() << "inside the namespace: " << noInterface;
    }
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "inside the namespace:\n"
        << text;
}

// Inside the namespace: loopback up, and the interface of the network host.
bool makeNetworkInterface() {
    const std::string address = std::string(networkHost) + "/24";
    return quietly("ip link set lo up") &&
           (quietly("ip link add lm0 type dummy") ||
            quietly("ip link add lm0 type veth peer name lm0p")) &&
           quietly("ip addr add " + address + " dev lm0") && quietly("ip link set lm0 up");
}

// The outer run's result is the inner run's; an inner run without an interface skips.
#define ENTER_NETWORK_NAMESPACE()                     \
    do {                                              \
        if (std::getenv(insideVariable) == nullptr) { \
            runInsideNetworkNamespace();              \
            return;                                   \
        }                                             \
        if (!makeNetworkInterface()) {                \
            GTEST_SKIP() << noInterface;              \
        }                                             \
    } while (false)

class NetworkPeerTest : public testing::HubFixture {
protected:
    void SetUp() override {
        HubFixture::SetUp();
        makeHub();
    }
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
        EXPECT_EQ(bodyOf(local.exchange("GET /health HTTP/1.1\r\n\r\n")), "ok");
    }
    ControlServerFixture server(ControlAccessScope::lan, testing::testToken, 0, queue, &backend);
    ASSERT_TRUE(server.start());
    const auto exchange = [&](const std::string& request) {
        auto client = RawSocket::connect(networkHost, server.port(), networkHost);
        if (!client || !client->sendAll(request)) {
            return std::string();
        }
        return server.readUntilClosed(*client);
    };
    const std::string bearer = std::string("Authorization: Bearer ") + testing::testToken + "\r\n";
    EXPECT_EQ(bodyOf(exchange("GET /health HTTP/1.1\r\n\r\n")), "ok");
    EXPECT_EQ(statusOf(exchange("GET /state HTTP/1.1\r\n\r\n")), "401 Unauthorized");
    EXPECT_EQ(statusOf(exchange("GET /state HTTP/1.1\r\n" + bearer + "\r\n")), "200 OK");
    const std::string ping = R"({"sv":1,"id":"n1","type":"ping"})";
    const auto pong = exchange("POST /command HTTP/1.1\r\n" + bearer + "Content-Length: " +
                               std::to_string(ping.size()) + "\r\n\r\n" + ping);
    EXPECT_NE(bodyOf(pong).find("\"pong\""), std::string::npos) << pong;

    // The network host has its own pre-upgrade cap; loopback still gets in.
    std::vector<RawSocket> held;
    for (std::size_t i = 0; i < HTTPWebSocketTransport::maxPreUpgradePerHost; ++i) {
        auto client = RawSocket::connect(networkHost, server.port(), networkHost);
        ASSERT_TRUE(client);
        held.push_back(std::move(*client));
    }
    ASSERT_TRUE(server.pumpUntil([&] { return server.server->connectionCount() == held.size(); }));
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
    const auto port = *osc->resolvedPort();
    const auto pumpUntil = [&](const std::function<bool()>& condition) {
        return testing::pumpQueueUntil(*queue, condition);
    };
    const auto param = [](const std::string& path, std::uint8_t value) {
        std::vector<std::uint8_t> out;
        const auto pad = [&](std::string_view text) {
            out.insert(out.end(), text.begin(), text.end());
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
    if (quietly("command -v oscsend")) {
        ASSERT_TRUE(quietly(oscsend));
    } else {
        ASSERT_TRUE(
            testing::sendDatagram(networkHost, port, param("pipeline.stream", 1), networkHost));
    }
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
    ASSERT_TRUE(
        testing::sendDatagram(networkHost, localPort, param("visual.viz-b.gain", 0), networkHost));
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
